import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvance.Models
import Quorvance.Ui

// The export sheet over the window's content, shown while it has a model: one
// face per state of the export. It can be dismissed (Escape, Cancel, Done,
// Close) except while the export runs, when Escape cancels the export. Once
// the user has quit (or closed the window) during the export, the sheet shows
// it being stopped, whatever the export does, until the window closes.
//
// It holds the content below it (the window covers that with a scrim while it
// shows) but not the window's menu and commands: New Window, Open and Quit
// work in every face. Escape is its own shortcut for that reason, since a
// popup that closes on Escape takes every shortcut of the window.
Popup {
    id: sheet
    property ExportModel exportModel: null
    signal dismissRequested()

    readonly property int face: exportModel ? exportModel.face : -1
    readonly property bool running: face === ExportModel.RunningFace
    // The export is being stopped because the program quits.
    readonly property bool stopping: exportModel !== null && exportModel.stoppingToQuit
    readonly property real margin: 20

    parent: T.Overlay.overlay
    modal: false
    dim: false
    focus: true
    // The model the faces read: the last one shown, so that a face never sees
    // the model go away while it is being unloaded. A model destroyed under a
    // face (its owner went first) leaves the face these blanks to read.
    property ExportModel heldModel: null
    property exportProgress noProgress
    property finishedFacts noSummary
    onExportModelChanged: {
        if (exportModel) heldModel = exportModel
        exportModel ? open() : close()
    }
    Component.onCompleted: {
        heldModel = exportModel
        if (exportModel) open()
    }
    // The part of the window the sheet is centred in and kept inside: the
    // window's content, below its menu bar. The whole window when not given.
    property Item area: null
    readonly property real areaTop: area ? area.y : 0
    readonly property real areaHeight: area ? area.height : (parent ? parent.height : 0)
    width: 580
    height: Math.min(implicitHeight, areaHeight - 2 * margin)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: Math.round(areaTop + (areaHeight - height) / 2)
    padding: 0
    closePolicy: Popup.NoAutoClose

    // The control that had the keyboard when the sheet opened (the Export
    // button, the thread for Ctrl+E) has it again once the sheet goes, with
    // its focus ring if it showed one.
    property Item opener: null
    property bool openerShowedRing: false
    onAboutToShow: {
        const item = (parent as Item).Window.activeFocusItem
        opener = item && !sheetHolds(item) ? item : null
        openerShowedRing = opener !== null && opener.KeyboardFocus.visible
    }
    function sheetHolds(item: Item): bool {
        for (let node = item; node; node = node.parent)
            if (node === contentItem.parent) return true
        return false
    }
    onAboutToHide: {
        if (opener && opener.visible && opener.enabled)
            opener.forceActiveFocus(openerShowedRing ? Qt.TabFocusReason : Qt.OtherFocusReason)
        opener = null
    }

    // The frame's corner and border, which the options face follows.
    readonly property real frameRadius: 12
    readonly property real frameBorder: 0.5
    function chooseFolder() { folderDialog.open() }

    background: Rectangle {
        color: Colors.window
        radius: sheet.frameRadius
        border.width: sheet.frameBorder
        border.color: Colors.wellBorder
    }

    // The fade names the loader by its id, so the content is made at once
    // rather than deferred: one default of the style made and dropped.
    contentItem: Loader { // qmllint disable deferred-property-id
        id: faceLoader
        objectName: "exportFace"
        // Made once the sheet has its place: the options column's height is
        // taken from the room the window gives.
        sourceComponent: sheet.face < 0 || sheet.areaHeight <= 0 ? null
                                                                  : [optionsFace, runningFace, finishedFace, failedFace][sheet.face]
        // A new face fades in, except the running one: it follows the click
        // that started the export and shows its phases from the first frame.
        onLoaded: {
            fade.stop()
            if (sheet.face !== ExportModel.RunningFace) fade.restart()
            else item.opacity = 1
            // The new face takes the keys, unless a question over the window
            // holds them (the export ended while it was asked): the face then
            // gets them when the question goes.
            faceLoader.focus = true
            item.focus = true
            if (!faceLoader.keysInAnotherPopup()) item.forceActiveFocus()
        }
        function keysInAnotherPopup() {
            for (let at = faceLoader.Window.activeFocusItem; at; at = at.parent) {
                if (at === faceLoader) return false
                if (at === T.Overlay.overlay) return true
            }
            return false
        }
        NumberAnimation { id: fade; target: faceLoader.item; property: "opacity"; from: 0; to: 1; duration: 380; easing.type: Easing.OutCubic }
    }

    // Escape while the export runs asks it to stop, and the sheet stays;
    // otherwise it asks the owner to drop the model, which hides the sheet.
    Shortcut {
        sequence: "Escape"
        enabled: sheet.opened && !sheet.stopping
        onActivated: sheet.running ? sheet.exportModel.cancel() : sheet.dismissRequested()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened && !sheet.running
        onActivated: {
            switch (sheet.exportModel.returnAction) {
            case ExportModel.ReturnChoosesFolder: folderDialog.open(); break
            case ExportModel.ReturnDismisses: sheet.dismissRequested(); break
            case ExportModel.ReturnGoesBack: sheet.exportModel.backToOptions(); break
            }
        }
    }

    FolderChooserDialog {
        id: folderDialog
        objectName: "exportFolderDialog"
        message: sheet.exportModel ? sheet.exportModel.folderMessage : ""
        acceptLabel: sheet.exportModel ? sheet.exportModel.folderPrompt : ""
        startFolder: sheet.exportModel ? sheet.exportModel.lastFolder : ""
        onAccepted: folder => { if (sheet.exportModel) sheet.exportModel.exportTo(folder) }
    }

    Component {
        id: optionsFace
        ExportOptionsForm {
            // The linter does not follow ids out of a component: the sheet
            // reached once, through a typed property.
            readonly property ExportSheet owner: sheet // qmllint disable unqualified
            exportModel: owner.heldModel
            // The options column gives up height when the window is small.
            optionsHeight: Math.max(120, Math.min(470, owner.areaHeight - 2 * owner.margin - 150))
            frameRadius: owner.frameRadius
            frameBorder: owner.frameBorder
            onDismissRequested: owner.dismissRequested()
            onExportRequested: owner.chooseFolder()
        }
    }
    Component {
        id: runningFace
        ExportRunningView {
            // The linter does not follow ids out of a component: the sheet
            // reached once, through a typed property.
            readonly property ExportSheet owner: sheet // qmllint disable unqualified
            progress: owner.heldModel ? owner.heldModel.progress : owner.noProgress
            beat: owner.heldModel ? owner.heldModel.beat : -1
            onCancelRequested: if (owner.heldModel) owner.heldModel.cancel()
        }
    }
    Component {
        id: finishedFace
        ExportFinishedView {
            // The linter does not follow ids out of a component: the sheet
            // reached once, through a typed property.
            readonly property ExportSheet owner: sheet // qmllint disable unqualified
            summary: owner.heldModel ? owner.heldModel.summary : owner.noSummary
            onDoneRequested: owner.dismissRequested()
        }
    }
    Component {
        id: failedFace
        ExportFailedView {
            // The linter does not follow ids out of a component: the sheet
            // reached once, through a typed property.
            readonly property ExportSheet owner: sheet // qmllint disable unqualified
            message: owner.heldModel ? owner.heldModel.failureText : ""
            leftBehindFolder: owner.heldModel ? owner.heldModel.leftBehindFolder : ""
            onCloseRequested: owner.dismissRequested()
            onBackRequested: if (owner.heldModel) owner.heldModel.backToOptions()
        }
    }
}
