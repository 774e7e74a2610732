import QtQuick
import Quorvance.Models
import Quorvance.Ui

// A rounded tile filled with a tint's gradient, a gloss on its upper half, a thin
// light border and a white symbol, with a small drop shadow.
Item {
    id: tile
    property string symbol
    property string tint: "blue"
    property real size: 40
    // A further, larger shadow some places add (empty states, password page).
    property real extraShadowStrength: 0
    property real extraShadowBlur: 0
    property real extraShadowY: 0

    readonly property real cornerRadius: 0.27 * size
    readonly property var stops: Design.tintColors(tint)

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    SoftShadow {
        anchors.fill: parent
        visible: tile.extraShadowStrength > 0
        cornerRadius: tile.cornerRadius
        blur: tile.extraShadowBlur
        offsetY: tile.extraShadowY
        strength: tile.extraShadowStrength
    }
    SoftShadow {
        anchors.fill: parent
        cornerRadius: tile.cornerRadius
        blur: 1.5
        offsetY: 1
        strength: 0.22
    }
    Rectangle {
        anchors.fill: parent
        radius: tile.cornerRadius
        gradient: Gradient {
            GradientStop { position: 0; color: tile.stops[0] }
            GradientStop { position: 1; color: tile.stops[1] }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: tile.cornerRadius
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.28) }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0) }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: tile.cornerRadius
        color: "transparent"
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.18)
    }
    Symbol {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 0.5
        name: tile.symbol
        size: 0.5 * tile.size
        color: Qt.rgba(0, 0, 0, 0.18)
    }
    Symbol {
        id: glyph
        anchors.centerIn: parent
        name: tile.symbol
        size: 0.5 * tile.size
        color: "white"
    }
}
