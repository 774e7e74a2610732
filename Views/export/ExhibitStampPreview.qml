import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// How the exhibit stamp will look on the cover, with the commissioner's jurat
// when a deponent is named, and where else the label is used.
RowLayout {
    id: preview
    // The stamp's line, the jurat (empty when no deponent is named) and the
    // caption, as the model words them.
    property string line
    property string jurat
    property string caption

    readonly property bool hasDeponent: jurat !== ""

    spacing: 14
    Layout.fillWidth: true

    Rectangle {
        objectName: "stampBox"
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: 230
        Layout.preferredHeight: stamp.implicitHeight + 20
        color: "transparent"
        radius: 3
        border.width: 1.2
        border.color: Colors.stamp

        ColumnLayout {
            id: stamp
            x: 10
            y: 10
            width: 210
            spacing: 5
            PlainText {
                objectName: "stampLine"
                text: preview.line
                size: 12.5
                font.weight: Font.Bold
                color: Colors.stamp
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            PlainText {
                objectName: "jurat"
                visible: preview.hasDeponent
                text: preview.jurat
                size: 9.5
                color: Colors.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Hairline {
                objectName: "signatureRule"
                visible: preview.hasDeponent
                color: Colors.secondaryText
                opacity: 0.5
                Layout.topMargin: 8
                Layout.preferredWidth: 140
                Layout.preferredHeight: thickness
            }
            PlainText {
                visible: preview.hasDeponent
                text: qsTr("A Commissioner for Taking Affidavits")
                size: 8.5
                font.italic: true
                color: Colors.tertiaryText
            }
        }
    }
    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: 2
        PlainText {
            text: qsTr("On the cover")
            size: 12
            font.weight: Font.Medium
        }
        PlainText {
            objectName: "stampCaption"
            text: preview.caption
            size: 11
            color: Colors.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
