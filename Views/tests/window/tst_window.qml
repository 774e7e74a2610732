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
