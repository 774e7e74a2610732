import QtQuick
import Quorvance.Ui

// The program's icon: two speech bubbles on a blue tile with a seal of approval.
Item {
    id: icon
    property real size: 96
    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    IconTile {
        anchors.fill: parent
        size: icon.size
        symbol: "bubble.left.and.bubble.right.fill"
        tint: "blue"
        extraShadowStrength: 0.2
        extraShadowBlur: 6
        extraShadowY: 3
    }
    IconTile {
        x: icon.size * 0.62
        y: icon.size * 0.62
        size: icon.size * 0.34
        symbol: "checkmark.seal.fill"
        tint: "green"
    }
}
