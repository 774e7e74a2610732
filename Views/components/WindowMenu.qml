import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Ui

// A menu of the window (the File menu, a row's right-click menu): as wide as
// its widest item with its shortcut, so that no item is cut, and drawn with
// the window's colours, which follow the appearance whenever it changes.
// Its items are ShortcutMenuItem and WindowMenuSeparator.
Menu {
    id: menu
    topPadding: 4
    bottomPadding: 4
    delegate: ShortcutMenuItem {}

    implicitWidth: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry && entry.visible) widest = Math.max(widest, entry.implicitWidth)
        }
        return widest + leftPadding + rightPadding
    }

    background: Rectangle {
        objectName: "menuBackground"
        color: Colors.cardRaised
        radius: 6
        border.width: 1
        border.color: Colors.wellBorder
    }
}
