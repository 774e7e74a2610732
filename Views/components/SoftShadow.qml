import QtQuick
import Quorvance.Ui

// A soft shadow under a rounded shape, drawn as stacked translucent rounded
// rectangles that grow from inside the shape's edge to `blur` beyond it, so the
// shadow is half as dark at the edge and fades out over `blur`, like a blurred
// copy of the shape. It needs no graphics effect, so it renders with the
// software renderer of the tests as well as on a GPU. Place it behind the shape,
// filling it (anchors.fill: shape).
Item {
    id: shadow
    property real cornerRadius: 0
    property real blur: 1.5
    property real offsetY: 1
    property real strength: 0.22
    readonly property int layers: Math.max(3, Math.min(12, Math.ceil(blur * 1.5)))
    // Each layer's alpha, so that where all overlap the shadow is `strength`.
    readonly property real layerAlpha: 1 - Math.pow(1 - strength, 1 / layers)

    Repeater {
        model: shadow.layers
        Rectangle {
            required property int index
            readonly property real grow: shadow.blur * (2 * (index + 0.5) / shadow.layers - 1)
            x: -grow
            y: -grow + shadow.offsetY
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            radius: Math.max(0, Math.min(shadow.cornerRadius + grow, Math.min(width, height) / 2))
            color: Qt.rgba(0, 0, 0, shadow.layerAlpha)
        }
    }
}
