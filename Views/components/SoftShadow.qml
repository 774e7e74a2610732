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
            id: layer
            required property int index
            // The linter does not follow ids out of a delegate: the shadow
            // reached once, through a typed property.
            readonly property SoftShadow owner: shadow // qmllint disable unqualified
            readonly property real grow: owner.blur * (2 * (layer.index + 0.5) / owner.layers - 1)
            x: -grow
            y: -grow + owner.offsetY
            width: owner.width + 2 * grow
            height: owner.height + 2 * grow
            radius: Math.max(0, Math.min(owner.cornerRadius + grow, Math.min(width, height) / 2))
            color: Qt.rgba(0, 0, 0, owner.layerAlpha)
        }
    }
}
