import QtQuick
import Quorvance.Models
import Quorvance.Ui

// The capsule that opens a new day in the thread; nothing at all when the
// message has no date.
Item {
    id: header
    property string label
    property bool shown: label.length > 0

    visible: shown
    implicitHeight: shown ? 22 + 22 + 12 : 0

    Rectangle {
        y: 22
        anchors.horizontalCenter: parent.horizontalCenter
        width: text.implicitWidth + 22
        height: 22
        radius: 11
        color: Colors.card
        border.width: 0.5
        border.color: Colors.cardBorder
        PlainText {
            id: text
            anchors.centerIn: parent
            text: header.label
            size: 11
            font.weight: Font.DemiBold
            color: Colors.secondaryText
        }
    }
}
