import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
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
    // The window-wide model; the application gives it (absent in tests that
    // only look at the window's frame).
    property AppModel appModel: null
    color: Colors.window

    // Quitting while an iPhone backup runs would leave a partial backup: the
    // user is asked first; on confirmation the backups are cancelled and the
    // process ends once they have ended.
    property bool quitting: false
    // How the process ends (tests replace it).
    property var endProcess: () => Qt.quit()
    readonly property bool backupRunning: appModel !== null && appModel.deviceJobs.anyRunning
    function requestQuit() {
        if (backupRunning) quitAlert.open()
        else endProcess()
    }
    function confirmQuit() {
        quitting = true
        if (!backupRunning) { endProcess(); return }
        appModel.deviceJobs.cancelAll()
    }
    onClosing: (close) => {
        if (backupRunning) {
            close.accepted = false
            if (!quitting) quitAlert.open()
        }
    }
    Connections {
        target: window.appModel ? window.appModel.deviceJobs : null
        function onAllEnded() { if (window.quitting) window.endProcess() }
    }
    MessageDialog {
        id: quitAlert
        objectName: "quitAlert"
        text: qsTr("Cancel the iPhone backup and quit?")
        informativeText: qsTr("The backup is not finished. Quitting cancels it; you can back up again later.")
        buttons: MessageDialog.Ok | MessageDialog.Cancel
        onAccepted: window.confirmQuit()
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
            MenuItem { action: openBackupFolder }
            MenuSeparator {}
            Action {
                text: qsTr("&Quit")
                shortcut: StandardKey.Quit
                onTriggered: window.requestQuit()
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
        exportModel: null
    }
}
