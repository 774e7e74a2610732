import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// An item of a WindowMenu: its text, and its action's shortcut (if any) at
// the trailing edge, as the desktop's menus do. Drawn with the window's
// colours rather than the inherited palette, so that it follows the
// appearance while its menu is closed and open alike.
MenuItem {
    id: item
    readonly property string shortcutText: action ? Design.keyText(action.shortcut) : ""
    readonly property bool marked: down || highlighted
    readonly property color textColor: marked ? Colors.menuSelectionText : Colors.primaryText

    leftPadding: 12
    rightPadding: 12

    contentItem: RowLayout {
        spacing: 28
        IconLabel {
            objectName: "menuItemText"
            Layout.fillWidth: true
            spacing: item.spacing
            mirrored: item.mirrored
            display: item.display
            alignment: Qt.AlignLeft | Qt.AlignVCenter
            icon: item.icon
            text: item.text
            font: item.font
            color: item.textColor
        }
        Text {
            objectName: "shortcutText"
            visible: text.length > 0
            text: item.shortcutText
            textFormat: Text.PlainText
            font: item.font
            // Fainter than the item's text, but still readable as text (the
            // secondary colour reads below 4.5:1 on a light menu).
            color: item.marked ? Colors.menuSelectionText : Colors.faded(Colors.primaryText, 0.7)
        }
    }

    background: Rectangle {
        objectName: "menuItemFill"
        implicitHeight: 32
        x: 4
        width: item.width - 8
        height: item.height
        radius: 4
        color: item.marked ? Colors.menuSelection : "transparent"
    }
}
