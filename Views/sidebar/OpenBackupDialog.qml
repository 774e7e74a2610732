import QtQuick
import Quorvance.Models
import Quorvance.Ui

// The Open command's dialogs: a folder chooser, then the model describes,
// remembers, lists and selects the folder, or has the alert say it is not a
// backup: this window's alert alone, as the model names the dialog that asked.
Item {
    id: flow
    property AppModel appModel

    function open() { folderDialog.open() }

    // What follows the choice of a folder.
    function chooseFolder(folder) {
        if (appModel) appModel.openBackupFolder(folder, flow)
    }

    Connections {
        target: flow.appModel
        function onNotABackup(message, asker) {
            if (asker !== flow) return
            alert.message = message
            alert.open()
        }
    }

    FolderChooserDialog {
        id: folderDialog
        objectName: "backupFolderDialog"
        title: qsTr("Choose an iPhone Backup Folder")
        message: qsTr("Choose a folder that contains Manifest.plist (one folder per device inside MobileSync/Backup).")
        onAccepted: flow.chooseFolder(selectedFolder)
    }
    Alert {
        id: alert
        objectName: "notABackupAlert"
        title: qsTr("Not an iPhone backup")
    }
}
