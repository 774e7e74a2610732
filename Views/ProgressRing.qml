import QtQuick
import QtQuick.Shapes
import Quorvance.Models

// A small circular progress mark: a still arc from the top for a known
// fraction, a spinning arc of 0.28 of the circle while there is none.
Item {
    id: ring
    property bool known: false
    property real value: 0

    readonly property real sweep: known ? Math.max(0, Math.min(1, isFinite(value) ? value : 0)) : 0.28
    readonly property real radius: Math.min(width, height) / 2 - 1.1

    onKnownChanged: if (known) arc.rotation = 0

    Shape {
        anchors.fill: parent
        // Smooth edges at this small size.
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: Colors.separator
            strokeWidth: 2.2
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            PathAngleArc { centerX: ring.width / 2; centerY: ring.height / 2; radiusX: ring.radius; radiusY: ring.radius; startAngle: 0; sweepAngle: 360 }
        }
    }
    Shape {
        id: arc
        anchors.fill: parent
        visible: ring.sweep > 0
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: Colors.accent
            strokeWidth: 2.2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc { centerX: ring.width / 2; centerY: ring.height / 2; radiusX: ring.radius; radiusY: ring.radius; startAngle: -90; sweepAngle: 360 * ring.sweep }
        }
        RotationAnimator on rotation {
            running: !ring.known && ring.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
