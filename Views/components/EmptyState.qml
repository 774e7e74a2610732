import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// The page of an empty or failed column: a tile, a title and a message, centred.
// The texts are shown as given.
Rectangle {
    id: empty
    property string symbol
    property string tint: "blue"
    property string title
    property string message

    color: Colors.window

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(260, empty.width - 48)
        spacing: 12

        IconTile {
            Layout.alignment: Qt.AlignHCenter
            symbol: empty.symbol
            tint: empty.tint
            size: 52
            extraShadowStrength: 0.25
            extraShadowBlur: 10
            extraShadowY: 4
        }
        PlainText {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            text: empty.title
            size: 15
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        PlainText {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(implicitWidth, 260)
            Layout.maximumWidth: parent.width
            text: empty.message
            size: 12.5
            color: Colors.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
