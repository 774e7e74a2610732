import QtQuick
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// One of the phone's details: the label, and at the trailing end the value on
// one line, shortened in the middle; a right click copies the whole value.
Item {
    id: row
    property string label
    property string value
    property bool mono: false

    implicitHeight: 38
    Layout.fillWidth: true

    PlainText {
        id: labelText
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        size: 13
    }
    PlainText {
        objectName: "detailValue"
        anchors.left: labelText.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: row.value
        size: row.mono ? 12 : 13
        font.family: row.mono ? Design.monoFont : Design.textFont
        color: Colors.secondaryText
        elide: Text.ElideMiddle
        maximumLineCount: 1
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: Platform.copyText(row.value)
        }
    }
}
