import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// The hairline between a card's rows, inset on both sides.
Item {
    property real inset: 0
    implicitHeight: line.thickness
    Layout.fillWidth: true
    Hairline {
        id: line
        x: parent.inset
        width: parent.width - 2 * parent.inset
    }
}
