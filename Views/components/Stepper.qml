import QtQuick
import Quorvance.Models
import Quorvance.Ui

// Two small arrows that step a whole number within [from, to]. Tab reaches
// it (with the focus ring); the up and down arrow keys step it then.
Item {
    id: stepper
    property int value
    property int from: 0
    property int to: 100
    signal stepped(int number)

    function step(by) {
        const next = value + by
        if (next >= from && next <= to) stepped(next)
    }

    implicitWidth: arrows.implicitWidth
    implicitHeight: arrows.implicitHeight
    activeFocusOnTab: true
    Keys.onUpPressed: step(1)
    Keys.onDownPressed: step(-1)

    FocusRing {
        showing: stepper.KeyboardFocus.visible
        cornerRadius: 3
    }

    Column {
        id: arrows
        spacing: 0
        Repeater {
            model: [1, -1]
            delegate: Rectangle {
                id: arrow
                required property int modelData
                // The linter does not follow ids out of a delegate: the
                // stepper reached once, through a typed property.
                readonly property Stepper owner: stepper // qmllint disable unqualified
                readonly property bool possible: arrow.modelData > 0 ? owner.value < owner.to : owner.value > owner.from
                objectName: modelData > 0 ? "stepUp" : "stepDown"
                width: 16
                height: 12
                radius: 3
                color: area.pressed ? Colors.selection : "transparent"
                Text {
                    anchors.centerIn: parent
                    text: arrow.modelData > 0 ? "\u25B4" : "\u25BE"
                    textFormat: Text.PlainText
                    font.pointSize: Design.points(10)
                    color: arrow.possible ? Colors.primaryText : Colors.tertiaryText
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    onClicked: arrow.owner.step(arrow.modelData)
                }
            }
        }
    }
}
