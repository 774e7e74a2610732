import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models
import Quorvance.Ui

// An on/off switch in the window's colours: the accent with a white knob when
// on; off, an outlined track with the knob in the outline's colour, so that
// the switch stands out from the card it sits on in both appearances (a pale
// track with a white knob all but vanished on a white card). The focus ring
// when the keyboard reached it (Space toggles it).
Switch {
    id: control
    padding: 0
    spacing: 0
    implicitWidth: 34
    implicitHeight: 20
    indicator: Rectangle {
        objectName: "switchTrack"
        x: 0
        y: (control.height - height) / 2
        implicitWidth: 34
        implicitHeight: 20
        radius: height / 2
        color: control.checked ? Colors.accent : Colors.field
        border.width: control.checked ? 0.5 : 1
        border.color: control.checked ? Colors.cardBorder : Colors.controlBoundary
        Rectangle {
            objectName: "switchKnob"
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4
            height: width
            radius: width / 2
            color: control.checked ? "white" : Colors.controlBoundary
            Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        }
        FocusRing {
            showing: control.KeyboardFocus.visible
            cornerRadius: parent.radius
        }
    }
    contentItem: Item {}
}
