import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models
import Quorvance.Ui

// A window of the application: the File menu with its New Window and Open
// commands and the three columns. Every window shows the one application
// model (its selection, its sessions); each has its own export sheet.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Quorvance"
    width: 1280
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    visible: true
    // The window-wide model; the application gives it (absent in tests that
    // only look at the window's frame).
    property AppModel appModel: null
    // This window's export: the model its export sheet shows.
    property ExportController exports: null
    color: Colors.window

    Component.onCompleted: {
        WindowGroup.join(window)
        if (appModel) exports = appModel.openWindowExports()
    }
    Component.onDestruction: if (appModel && exports) appModel.closeWindowExports(exports)

    // Quitting while an iPhone backup or an export runs would leave a partial
    // backup or a half-written export folder: the guard asks first; on
    // confirmation it stops them, and the process ends once they have ended.
    // The process ends by quitting the application; tests keep it running
    // (quitsOnEnd false) and count processEnding.
    property bool quitsOnEnd: true
    signal processEnding()
    function endProcess() {
        processEnding()
        if (quitsOnEnd) Qt.quit()
    }
    function requestQuit() {
        if (!appModel || appModel.quitGuard.mayClose(window)) endProcess()
    }
    // Closing the last window is quitting; closing another asks only about
    // this window's export, and the guard closes it once that has stopped.
    onClosing: (close) => close.accepted = !appModel
        || appModel.quitGuard.mayCloseWindowOrQuit(window, exports, WindowGroup.othersShown(window))
    Connections {
        target: window.appModel ? window.appModel.quitGuard : null
        function onReadyToQuit() { window.endProcess() }
        function onReadyToCloseWindow(asker) { if (asker === window) window.close() }
        // Another window asked to quit or close while this one's question is
        // open: this window comes forward with it, so that the ask is seen.
        function onAskedAgain(asker) {
            if (asker !== window) return
            if (window.visibility === Window.Minimized) window.showNormal()
            window.raise()
            window.requestActivate()
        }
    }
    QuitConfirmation {
        quitGuard: window.appModel ? window.appModel.quitGuard : null
        asker: window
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

    // The commands take the platform's keys (StandardKey); the linter of
    // this Qt does not see that enumeration, hence the marks on its lines.
    // The New Window command: another window over the same model.
    Action {
        id: newWindow
        text: qsTr("New Window")
        shortcut: StandardKey.New // qmllint disable unqualified
        onTriggered: WindowGroup.openWindow()
    }
    // The Open command: the menu item, Ctrl+O and the sidebar's button.
    Action {
        id: openBackupFolder
        text: qsTr("Open Backup Folder…")
        shortcut: StandardKey.Open // qmllint disable unqualified
        onTriggered: openDialog.open()
    }
    OpenBackupDialog {
        id: openDialog
        objectName: "openBackupDialog"
        appModel: window.appModel
    }

    menuBar: MenuBar {
        WindowMenu {
            objectName: "fileMenu"
            title: qsTr("&File")
            // Closed while the pointer rests on File (Escape after a click),
            // the menu bar would keep File highlighted and take the next Alt+F
            // for closing it: the bar lets a hovered item go only when it is
            // disabled, so File is, for the moment the menu goes.
            onAboutToHide: {
                const file = window.menuBar.itemAt(0)
                if (!file || !file.hovered) return
                file.enabled = false
                Qt.callLater(() => { file.enabled = true })
            }
            ShortcutMenuItem { action: newWindow }
            ShortcutMenuItem { action: openBackupFolder }
            WindowMenuSeparator {}
            ShortcutMenuItem {
                action: Action {
                    text: qsTr("&Quit")
                    shortcut: StandardKey.Quit // qmllint disable unqualified
                    onTriggered: window.requestQuit()
                }
            }
        }
    }

    ContentView {
        anchors.fill: parent
        openAction: openBackupFolder
        appModel: window.appModel
        exports: window.exports
        covered: exportSheet.visible
    }
    // While the export sheet shows, the content below it is dimmed and takes
    // no pointer; the menu bar stays as it is, and its commands work.
    Rectangle {
        objectName: "sheetScrim"
        anchors.fill: parent
        visible: exportSheet.visible
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    // The export sheet lives at window level so that a change of selection
    // while an export runs cannot take its model away.
    ExportSheet {
        id: exportSheet
        objectName: "exportSheet"
        area: window.contentItem
        exportModel: window.exports ? window.exports.current : null
        onDismissRequested: window.exports.dismiss()
    }
}
