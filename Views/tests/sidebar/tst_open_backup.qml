import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Ui
import Quorvance.Testing

Item {
    id: root
    width: 800
    height: 600

    Component { id: fixtureComponent; AppFixture {} }
    Component { id: dialogComponent; OpenBackupDialog { anchors.fill: parent } }

    TestCase {
        name: "OpenBackup"
        when: windowShown

        function test_aFolderThatIsNotABackupShowsOneAlertAndChangesNothing() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const flow = createTemporaryObject(dialogComponent, root, { appModel: fixture.appModel })
            fixture.appModel.selectBackup("/before")
            flow.chooseFolder(fixture.makeFolder("empty", ""))
            const alert = findChild(flow, "notABackupAlert")
            tryVerify(() => alert.visible && alert.message.length > 0)
            compare(fixture.appModel.openedBackups.count, 0)
            wait(20)
            compare(fixture.appModel.selectionValue, "/before")
        }

        // Each window has its Open command over the one model: the alert
        // shows in the window whose command chose the folder, and only there.
        function test_theAlertShowsOnlyWhereTheFolderWasChosen() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const first = createTemporaryObject(dialogComponent, root, { appModel: fixture.appModel })
            const second = createTemporaryObject(dialogComponent, root, { appModel: fixture.appModel })
            second.chooseFolder(fixture.makeFolder("empty", ""))
            const shown = findChild(second, "notABackupAlert")
            tryVerify(() => shown.visible && shown.message.length > 0)
            wait(20)
            verify(!findChild(first, "notABackupAlert").visible)
        }

        // The Open command asks the folder chooser, which starts at the home
        // folder; closing it changes nothing.
        function test_theChosenFolderIsOpened() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const flow = createTemporaryObject(dialogComponent, root, { appModel: fixture.appModel })
            flow.open()
            verify(FolderChooser.open)
            compare(FolderChooser.title, "Choose an iPhone Backup Folder")
            compare(FolderChooser.message, "Choose a folder that contains Manifest.plist (one folder per device inside MobileSync/Backup).")
            compare(FolderChooser.startFolder, "")
            FolderChooser.answer("")
            compare(fixture.appModel.openedBackups.count, 0)
            flow.open()
            const url = fixture.makeFolder("phone #1 50%", "plain")
            const path = decodeURIComponent(url.toString().replace(/^file:\/\//, ""))
            verify(path.endsWith("/phone #1 50%"))
            FolderChooser.answer(path)
            verify(!findChild(flow, "notABackupAlert").visible)
            compare(fixture.appModel.openedBackups.count, 1)
            tryCompare(fixture.appModel, "selectionKind", AppModel.Backup)
            verify(fixture.appModel.selectedBackupFound)
        }

        function test_aBackupFolderIsListedAndSelectedOnTheNextTurn() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const flow = createTemporaryObject(dialogComponent, root, { appModel: fixture.appModel })
            const folder = fixture.makeFolder("phone", "plain")
            flow.chooseFolder(folder)
            verify(!findChild(flow, "notABackupAlert").visible)
            compare(fixture.appModel.openedBackups.count, 1)
            tryCompare(fixture.appModel, "selectionKind", AppModel.Backup)
            verify(fixture.appModel.selectedBackupFound)
            // Chosen again: still one entry, selected again.
            fixture.appModel.clearSelection()
            flow.chooseFolder(folder)
            compare(fixture.appModel.openedBackups.count, 1)
            tryCompare(fixture.appModel, "selectionKind", AppModel.Backup)
        }
    }
}
