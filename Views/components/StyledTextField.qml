import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models
import Quorvance.Ui

// The look of every text field of the window: no bezel, 13-point text (monospaced
// when `mono`), on the field colour with a faint border, 28 high; the focus
// ring while it has the keyboard focus.
TextField {
    id: field
    property bool mono: false

    font.family: mono ? Design.monoFont : Design.textFont
    font.pointSize: Design.points(13)
    color: Colors.primaryText
    placeholderTextColor: Colors.placeholderText
    selectionColor: Colors.accent
    selectedTextColor: "white"
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    implicitHeight: 28
    height: 28
    background: Rectangle {
        color: Colors.field
        radius: 7
        border.width: 0.5
        border.color: Colors.cardBorder
        FocusRing {
            showing: field.activeFocus
            cornerRadius: parent.radius
        }
    }
}
