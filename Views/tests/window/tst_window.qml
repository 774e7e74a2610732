import QtQuick
import QtTest
import Quorvance.Ui
import Quorvance.Models
import Quorvance.Testing

Item {
    id: root
    width: 1280
    height: 800

    Component { id: exportFixtureComponent; ExportFixture {} }
    Component { id: appFixtureComponent; AppFixture {} }
    // Another window of the desktop's, as a dialog of its own is.
    Component { id: otherWindowComponent; Window { width: 200; height: 100 } }

    TestCase {
        name: "Window"

        function makeWindow() {
            const component = Qt.createComponent("qrc:/Quorvance/Ui/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            const window = component.createObject(null, { visible: false })
            verify(window)
            return window
        }

        function findText(item, text) {
            if (item.text === text) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findText(item.children[i], text)
                if (found) return found
            }
            return null
        }

        function test_theExportSheetStaysBelowTheMenuBarAtEverySize() {
            const window = makeWindow()
            window.visible = true
            const fixture = createTemporaryObject(exportFixtureComponent, root)
            const sheet = findChild(window, "exportSheet")
            sheet.exportModel = fixture.model
            tryVerify(() => sheet.opened)
            for (const [width, height] of [[960, 600], [1280, 800], [960, 900], [1600, 640], [2000, 1400]]) {
                window.width = width
                window.height = height
                tryVerify(() => window.contentItem.height === height - window.menuBar.height)
                wait(20)
                const menuBottom = window.menuBar.mapToItem(null, 0, window.menuBar.height).y
                const top = sheet.contentItem.parent.mapToItem(null, 0, 0).y
                const what = width + "x" + height + ": sheet " + top + " to " + (top + sheet.height) + ", menu bar to " + menuBottom
                verify(menuBottom > 0, what)
                verify(top >= menuBottom + 8, what)
                verify(top + sheet.height <= height - 8, what)
            }
            sheet.exportModel = null
            window.destroy()
        }

        // Searches the visual tree, which holds what Loaders and popups made.
        function named(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = named(item.children[i], name)
                if (found) return found
            }
            return null
        }
        function within(item, ancestor) {
            for (let at = item; at; at = at.parent)
                if (at === ancestor) return true
            return false
        }

        // The sheet holds the content below it, not the window's File menu
        // and commands: on every face, Ctrl+O asks for a backup folder and a
        // click on File opens the menu, while a click on the content reaches
        // nothing and the sheet keeps the keyboard.
        function test_theFileMenuAndOpenWorkOverEveryFaceOfTheSheet() {
            const window = makeWindow()
            window.visible = true
            window.requestActivate()
            tryVerify(() => window.active)
            const fixture = createTemporaryObject(exportFixtureComponent, root)
            const sheet = findChild(window, "exportSheet")
            sheet.exportModel = fixture.model
            tryVerify(() => sheet.opened)
            const scrim = named(window.contentItem, "sheetScrim")
            const openButton = named(window.contentItem, "openBackupButton")
            const file = window.menuBar.menus[0]
            const steps = [
                ["options", () => {}],
                ["running", () => fixture.run()],
                ["failed", () => fixture.fail("There is not enough space on the disk.")],
                ["finished", () => { fixture.model.backToOptions(); fixture.run(); fixture.finish({ pages: 1 }) }],
            ]
            const faces = { options: ExportModel.OptionsFace, running: ExportModel.RunningFace,
                            failed: ExportModel.FailedFace, finished: ExportModel.FinishedFace }
            for (const [name, step] of steps) {
                step()
                tryCompare(sheet, "face", faces[name])
                tryVerify(() => within(window.activeFocusItem, sheet.contentItem), 5000, name)
                verify(scrim.visible, name)

                keyClick(Qt.Key_O, Qt.ControlModifier)
                verify(FolderChooser.open, name)
                compare(FolderChooser.title, "Choose an iPhone Backup Folder")
                FolderChooser.answer("")

                mouseClick(window.menuBar.itemAt(0))
                tryVerify(() => file.opened, 5000, name)
                file.close()
                tryVerify(() => !file.visible)
                tryVerify(() => within(window.activeFocusItem, sheet.contentItem), 5000,
                          name + ": the sheet has the keys again")

                mouseClick(openButton)
                verify(!FolderChooser.open, name + ": the content takes no click")
            }
            sheet.exportModel = null
            tryVerify(() => !scrim.visible)
            mouseClick(openButton)
            verify(FolderChooser.open)
            FolderChooser.answer("")
            window.destroy()
        }

        // The ended export's default button (Back to Options on the failed
        // face, Done on the finished one) has the keyboard with its ring, and
        // keeps both through what happens over the sheet: Open cancelled,
        // the alert of a folder that is no backup, another window in front.
        function test_theEndedExportsDefaultButtonKeepsItsRing() {
            const app = createTemporaryObject(appFixtureComponent, root)
            const empty = app.makeFolder("empty", "")
            const component = Qt.createComponent("qrc:/Quorvance/Ui/window/Main.qml")
            const window = component.createObject(null, { appModel: app.appModel, quitsOnEnd: false })
            verify(window)
            window.requestActivate()
            tryVerify(() => window.active)
            const fixture = createTemporaryObject(exportFixtureComponent, root)
            const sheet = findChild(window, "exportSheet")
            sheet.exportModel = fixture.model
            tryVerify(() => sheet.opened)
            const alert = findChild(findChild(window, "openBackupDialog"), "notABackupAlert")
            const ringed = (name) => {
                const focused = window.activeFocusItem
                if (!focused || focused.objectName !== name) return false
                const ring = named(focused, "focusRing")
                return ring !== null && ring.visible
            }
            const faces = [
                ["backButton", () => { fixture.run(); fixture.fail("There is not enough space on the disk.") }],
                ["doneButton", () => { fixture.model.backToOptions(); fixture.run(); fixture.finish({ pages: 1 }) }],
            ]
            for (const [button, reach] of faces) {
                reach()
                tryVerify(() => ringed(button), 5000, button + " has the keys with its ring")

                keyClick(Qt.Key_O, Qt.ControlModifier)
                verify(FolderChooser.open)
                FolderChooser.answer("")
                tryVerify(() => ringed(button), 5000, button + " after Open was cancelled")

                keyClick(Qt.Key_O, Qt.ControlModifier)
                FolderChooser.answer(empty.toString().replace("file://", ""))
                tryVerify(() => alert.visible && alert.message.length > 0, 5000)
                keyClick(Qt.Key_Return)
                tryCompare(alert, "visible", false)
                tryVerify(() => ringed(button), 5000, button + " after the alert")

                const other = createTemporaryObject(otherWindowComponent, root)
                other.show()
                other.requestActivate()
                tryVerify(() => other.active)
                other.close()
                window.requestActivate()
                tryVerify(() => window.active)
                tryVerify(() => ringed(button), 5000, button + " when the window is active again")
            }
            sheet.exportModel = null
            window.destroy()
        }

        function test_windowKeepsItsMinimumSize() {
            const window = makeWindow()
            compare(window.minimumWidth, 960)
            compare(window.minimumHeight, 600)
            window.destroy()
        }

        function test_startShowsTheEmptyMiddleColumnAndTheWelcomePage() {
            const window = makeWindow()
            for (const text of ["Connect an iPhone", "Connect an iPhone with a cable, or choose a backup in the sidebar.",
                                "Quorvance", "iPhone messages, ready for court.", "Choose a conversation",
                                "Export the evidence", "Open Backup Folder…", "Ctrl+O"])
                verify(findText(window.contentItem, text), text)
            window.destroy()
        }

        SignalSpy { id: started; target: StartTask; signalName: "finished" }

        function test_theContentRunsTheStartTaskOnceShown() {
            started.clear()
            const window = makeWindow()
            tryCompare(started, "count", 1)
            wait(50)
            compare(started.count, 1)
            window.destroy()
        }

        function test_fileMenuHoldsTheNewWindowAndOpenCommandsWithTheirShortcuts() {
            const window = makeWindow()
            const file = window.menuBar.menus[0]
            const newWindow = file.itemAt(0)
            compare(newWindow.text, "New Window")
            compare(newWindow.action.shortcut, StandardKey.New)
            verify(newWindow.enabled)
            const open = file.itemAt(1)
            compare(open.text, "Open Backup Folder…")
            compare(open.action.shortcut, StandardKey.Open)
            verify(open.enabled)
            // Each item names its shortcut as the platform writes it.
            verify(findText(newWindow.contentItem, "Ctrl+N"), "the New Window item's shortcut")
            verify(findText(open.contentItem, "Ctrl+O"), "the Open item's shortcut")
            const quit = file.itemAt(3)
            compare(quit.text, "&Quit")
            compare(quit.shortcutText, Design.keyText(StandardKey.Quit))
            window.destroy()
        }
    }
}
