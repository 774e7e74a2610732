import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// A section's title, with an optional text at the trailing end. Empty
// `trailing` means none: no second text is shown.
Item {
    id: header
    property string title
    property string trailing

    implicitWidth: row.implicitWidth + 8
    implicitHeight: row.implicitHeight + 2
    Layout.fillWidth: true

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 8

        PlainText {
            text: header.title
            size: 13
            font.weight: Font.Bold
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBaseline
        }
        PlainText {
            visible: header.trailing !== ""
            text: header.trailing
            size: 12
            color: Colors.secondaryText
            Layout.alignment: Qt.AlignBaseline
        }
    }
}
