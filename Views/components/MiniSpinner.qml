import QtQuick
import Quorvance.Ui

// The small spinner of a control that waits: eight spokes fading round the
// circle, turning a spoke at a time, in the colour of the text beside it.
// It steps about twelve times a second on a timer, so the window redraws only
// then: an endless animation would redraw it every frame. Given a beat (0 or
// more), it steps on that instead and runs no timer: a model whose reports
// redraw the window beats with them, so the spinner draws no frames of its own.
Item {
    id: spinner
    property color color: Colors.primaryText
    property bool running: visible
    property int beat: -1

    implicitWidth: 12
    implicitHeight: 12

    Item {
        id: wheel
        objectName: "spinnerWheel"
        property int ownStep: 0
        readonly property int step: spinner.beat >= 0 ? spinner.beat % 8 : ownStep
        anchors.fill: parent
        rotation: step * 45
        Repeater {
            model: 8
            Item {
                id: spoke
                required property int index
                // The linter does not follow ids out of a delegate: the
                // spinner reached once, through a typed property.
                readonly property MiniSpinner owner: spinner // qmllint disable unqualified
                width: owner.width
                height: owner.height
                rotation: index * 45
                Rectangle {
                    x: (parent.width - width) / 2
                    width: Math.max(1.5, parent.width * 0.14)
                    height: parent.height * 0.3
                    radius: width / 2
                    color: spoke.owner.color
                    // The leading spoke is the brightest; the others trail off.
                    opacity: 0.2 + 0.8 * spoke.index / 7
                }
            }
        }
        Timer {
            running: spinner.running && spinner.visible && spinner.beat < 0
            interval: 83
            repeat: true
            onTriggered: wheel.ownStep = (wheel.ownStep + 1) % 8
        }
    }
}
