import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// A recessed area for a block of text or a value, as wide as it is given.
Rectangle {
    id: well
    default property alias content: stack.data

    color: Colors.well
    radius: 10
    border.width: 1
    border.color: Colors.wellBorder
    implicitWidth: stack.implicitWidth + 28
    implicitHeight: stack.implicitHeight + 24
    Layout.fillWidth: true

    ColumnLayout {
        id: stack
        x: 14
        y: 12
        width: well.width - 28
        spacing: 0
    }
}
