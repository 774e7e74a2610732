import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// A menu item that names its action's shortcut at its trailing edge, as the
// desktop's menus do.
MenuItem {
    id: item
    readonly property string shortcutText: action ? Design.keyText(action.shortcut) : ""
    readonly property color textColor: down || highlighted ? palette.highlightedText : palette.windowText

    contentItem: RowLayout {
        spacing: 28
        IconLabel {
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
            color: item.textColor
            opacity: 0.6
        }
    }
}
