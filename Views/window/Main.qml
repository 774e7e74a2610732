import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models
import Quorvance.Ui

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
    // The window-wide model; the application gives it (absent in tests that
    // only look at the window's frame).
    property AppModel appModel: null
    color: Colors.window

    // Quitting while an iPhone backup or an export runs would leave a partial
    // backup or a half-written export folder: the guard asks first; on
    // confirmation it stops them, and the process ends once they have ended.
    // How the process ends (tests replace it).
    property var endProcess: () => Qt.quit()
    readonly property bool backupRunning: appModel !== null && appModel.deviceJobs.anyRunning
    function requestQuit() {
        if (!appModel || appModel.quitGuard.mayClose()) endProcess()
    }
    onClosing: (close) => close.accepted = !appModel || appModel.quitGuard.mayClose()
    Connections {
        target: window.appModel ? window.appModel.quitGuard : null
        function onReadyToQuit() { window.endProcess() }
    }
    QuitConfirmation {
        quitGuard: window.appModel ? window.appModel.quitGuard : null
    }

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
    Action {
        id: openBackupFolder
        text: qsTr("Open Backup Folder…")
        shortcut: StandardKey.Open
        onTriggered: openDialog.open()
    }
    OpenBackupDialog {
        id: openDialog
        objectName: "openBackupDialog"
        appModel: window.appModel
    }

    menuBar: MenuBar {
        Menu {
            title: qsTr("&File")
            ShortcutMenuItem { action: openBackupFolder }
            MenuSeparator {}
            ShortcutMenuItem {
                action: Action {
                    text: qsTr("&Quit")
                    shortcut: StandardKey.Quit
                    onTriggered: window.requestQuit()
                }
            }
        }
    }

    ContentView {
        anchors.fill: parent
        openAction: openBackupFolder
        appModel: window.appModel
    }

    // The export sheet lives at window level so that a change of selection
    // while an export runs cannot take its model away.
    ExportSheet {
        objectName: "exportSheet"
        exportModel: window.appModel ? window.appModel.exportController.current : null
        onDismissRequested: window.appModel.exportController.dismiss()
    }
}
