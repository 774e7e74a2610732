import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models

// The application's one window: the File menu with its Open command and the
// three columns.
ApplicationWindow {
    id: window
    title: "Quorvance"
    width: 1280
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    visible: true
    color: Colors.window

    // Stock controls (menus, popups) take the window's colours in both appearances.
    palette.window: Colors.window
    palette.windowText: Colors.primaryText
    palette.base: Colors.card
    palette.text: Colors.primaryText
    palette.button: Colors.cardRaised
    palette.buttonText: Colors.primaryText
    palette.highlight: Colors.accent
    palette.highlightedText: "white"
    palette.light: Colors.cardRaised
    palette.mid: Colors.separator
    palette.dark: Colors.wellBorder

    // The Open command: the menu item, Ctrl+O and the sidebar's button.
    // Choosing the folder and adding it to the backups is built with the
    // backup lists (AppModel.addOpenedBackup).
    Action {
        id: openBackupFolder
        text: qsTr("Open Backup Folder…")
        shortcut: StandardKey.Open
    }

    menuBar: MenuBar {
        Menu {
            title: qsTr("&File")
            MenuItem { action: openBackupFolder }
            MenuSeparator {}
            Action {
                text: qsTr("&Quit")
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
    }

    ContentView {
        anchors.fill: parent
        openAction: openBackupFolder
    }
}
