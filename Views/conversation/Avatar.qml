import QtQuick
import Quorvance.Models
import Quorvance.Ui

// A round avatar: the initials of `title` on its tint (graphite for groups and
// for titles without initials), or a symbol for a group or a number.
Item {
    id: avatar
    property string title
    property bool isGroup: false
    property real size: 38

    readonly property string initials: Design.initials(title)
    readonly property string tint: isGroup || initials === "#" ? "graphite" : Design.tintForName(title)
    readonly property var stops: Design.tintColors(tint)

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    // The gradient runs along the square's diagonal from the top-leading to the
    // bottom-trailing corner; a circle shows only the part of it between
    // 0.146 and 0.854 of that run. Rotating a vertical gradient by -45 degrees
    // makes it diagonal, with the circle's stops taken from that part.
    function mix(t) {
        const a = stops[0], b = stops[1]
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 0.95)
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        rotation: -45
        gradient: Gradient {
            GradientStop { position: 0; color: avatar.mix(0.5 - Math.SQRT1_2 / 2) }
            GradientStop { position: 1; color: avatar.mix(0.5 + Math.SQRT1_2 / 2) }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.22) }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0) }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }
    Symbol {
        anchors.centerIn: parent
        visible: avatar.isGroup || avatar.initials === "#"
        name: avatar.isGroup ? "person.2.fill" : "number"
        size: (avatar.isGroup ? 0.36 : 0.38) * avatar.size
        color: "white"
    }
    PlainText {
        anchors.centerIn: parent
        visible: !avatar.isGroup && avatar.initials !== "#"
        text: avatar.initials
        size: 0.38 * avatar.size
        font.weight: Font.DemiBold
        color: "white"
    }
}
