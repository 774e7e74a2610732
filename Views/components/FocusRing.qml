import QtQuick
import Quorvance.Models
import Quorvance.Ui

// The keyboard focus ring: a band of the accent colour along the edge of the
// control it is placed in, outside it (or inside, for a pane that fills its
// column), while `showing`. Bind `showing` to the control's keyboard focus
// (KeyboardFocus.visible), or to its active focus for a text field.
Rectangle {
    id: ring
    objectName: "focusRing"
    property bool showing: false
    property bool inside: false
    // The control's own corner radius; the ring follows it at its distance.
    property real cornerRadius: 0
    readonly property real band: 3
    // For a control filled with the ring's own colour: a line of this colour
    // just inside the control's edge parts the two (transparent: none).
    property color halo: "transparent"

    anchors.fill: parent
    anchors.margins: inside ? 0 : -band
    radius: cornerRadius > 0 ? cornerRadius + (inside ? 0 : band) : 0
    color: "transparent"
    border.width: band
    border.color: Colors.focusRing
    visible: showing
    z: 100

    Rectangle {
        objectName: "focusHalo"
        visible: ring.halo.a > 0 && !ring.inside
        anchors.fill: parent
        anchors.margins: ring.band
        radius: ring.cornerRadius
        color: "transparent"
        border.width: 2
        border.color: ring.halo
    }
}
