import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// The sidebar's Open Backup Folder button. It triggers the window's Open command
// (`action`), whose shortcut it names as a hint; the menu item is that command.
// Tab reaches it (with the focus ring); Return, Enter and Space press it.
Item {
    id: button
    objectName: "openBackupButton"
    property Action action
    readonly property bool hovering: hover.hovered

    function trigger() { if (button.action) button.action.trigger() }

    activeFocusOnTab: true
    Keys.onReturnPressed: trigger()
    Keys.onEnterPressed: trigger()
    Keys.onSpacePressed: trigger()

    implicitWidth: line.implicitWidth + 16
    implicitHeight: line.implicitHeight + 12
    Layout.fillWidth: true

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: button.hovering ? Colors.hover : "transparent"
        FocusRing {
            showing: button.KeyboardFocus.visible
            cornerRadius: parent.radius
        }
    }
    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 10

        IconTile { symbol: "folder.fill.badge.plus"; tint: "blue"; size: 24 }
        PlainText {
            text: qsTr("Open Backup Folder…")
            size: 12.5
            font.weight: Font.Medium
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        PlainText {
            // The linter of this Qt does not see the StandardKey enumeration.
            text: Design.keyText(StandardKey.Open) // qmllint disable unqualified
            size: 11
            color: Colors.tertiaryText
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: button.trigger() }
}
