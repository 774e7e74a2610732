import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// A clickable list row: the caller's content on a rounded fill that shows the
// selection, or the hover while the pointer is over an unselected row. The
// caller decides `isSelected`; a click anywhere on the row emits activated().
// The list that holds the row shows the focus ring on its selected row while
// the keyboard is on the list (`showsFocus`).
Item {
    id: row
    property bool isSelected: false
    property bool showsFocus: false
    default property alias content: box.data
    readonly property bool hovering: hover.hovered

    signal activated()

    implicitWidth: box.implicitWidth + 16
    implicitHeight: box.implicitHeight + 12
    Layout.fillWidth: true

    Rectangle {
        id: hoverFill
        anchors.fill: parent
        radius: 8
        color: Colors.hover
        opacity: row.hovering && !row.isSelected ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        id: selectionFill
        anchors.fill: parent
        radius: 8
        color: Colors.selection
        visible: row.isSelected
    }
    FocusRing {
        showing: row.showsFocus
        cornerRadius: 8
    }
    Item {
        id: box
        x: 8
        y: 6
        width: row.width - 16
        height: row.height - 12
        // The caller's content is one item that takes the box's width.
        implicitWidth: children.length > 0 ? children[0].implicitWidth : 0
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: row.activated() }
}
