import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Ui

// An on/off switch in the window's colours: the accent when on; the focus ring
// when the keyboard reached it (Space toggles it).
Switch {
    id: control
    padding: 0
    spacing: 0
    implicitWidth: 34
    implicitHeight: 20
    indicator: Rectangle {
        x: 0
        y: (control.height - height) / 2
        implicitWidth: 34
        implicitHeight: 20
        radius: height / 2
        color: control.checked ? Colors.accent : Colors.field
        border.width: 0.5
        border.color: Colors.cardBorder
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4
            height: width
            radius: width / 2
            color: "white"
            Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        }
        FocusRing {
            showing: control.visualFocus
            cornerRadius: parent.radius
        }
    }
    contentItem: Item {}
}
