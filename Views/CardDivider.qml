import QtQuick
import QtQuick.Layouts

// The hairline between a card's rows, inset on both sides.
Item {
    property real inset: 0
    implicitHeight: 0.5
    Layout.fillWidth: true
    Rectangle {
        x: parent.inset
        width: parent.width - 2 * parent.inset
        height: 0.5
        color: Colors.separator
    }
}
