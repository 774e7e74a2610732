import QtQuick
import QtQuick.Shapes
import Quorvance.Models
import Quorvance.Ui

// A small circular progress mark: a still arc from the top, clockwise, for a
// known fraction; an arc of 0.28 of the circle turning clockwise once a
// second while there is none, in twelve steps on a timer, or on the beat
// when given one (0 or more, `beatInterval` ms apart; an endless animation
// would redraw the window every frame). The two arcs are separate shapes, so
// the still one never takes over a turn the spinning one was in. The arcs are
// smoothed in layers of their own: the spinning one turns inside an item
// that turns, so that its layer is drawn once and not again at each step.
Item {
    id: ring
    property bool known: false
    property real value: 0
    property int beat: -1
    // The time between two beats.
    property int beatInterval: 66

    readonly property real fraction: Math.max(0, Math.min(1, isFinite(value) ? value : 0))
    // The share of the circle the accent arc covers.
    readonly property real sweep: known ? fraction : 0.28

    component Arc: Shape {
        id: arc
        property real sweep
        property color stroke: Colors.accentDeep
        readonly property real radius: Math.min(width, height) / 2 - 1.1
        // Smooth edges at this small size.
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: arc.stroke
            strokeWidth: 2.2
            fillColor: "transparent"
            capStyle: arc.sweep >= 1 ? ShapePath.FlatCap : ShapePath.RoundCap
            PathAngleArc {
                centerX: arc.width / 2
                centerY: arc.height / 2
                radiusX: arc.radius
                radiusY: arc.radius
                startAngle: -90
                sweepAngle: 360 * arc.sweep
            }
        }
    }

    Arc {
        anchors.fill: parent
        sweep: 1
        stroke: Colors.separator
    }
    Arc {
        objectName: "ringValue"
        anchors.fill: parent
        visible: ring.known && ring.sweep > 0
        sweep: ring.sweep
    }
    Item {
        id: spinning
        objectName: "ringSpinner"
        anchors.fill: parent
        visible: !ring.known
        property int ownStep: 0
        rotation: ring.known ? 0
                  : ring.beat >= 0 ? (ring.beat * ring.beatInterval % 1000) * 0.36
                  : ownStep * 30
        Arc {
            anchors.fill: parent
            sweep: 0.28
        }
        Timer {
            running: spinning.visible && ring.visible && ring.beat < 0
            interval: 83
            repeat: true
            onTriggered: spinning.ownStep = (spinning.ownStep + 1) % 12
        }
    }
}
