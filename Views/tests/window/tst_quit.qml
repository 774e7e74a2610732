import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Ui
import Quorvance.Testing

Item {
    id: root
    Component { id: fixtureComponent; AppFixture {} }

    TestCase {
        name: "Quit"
        when: windowShown

        // The main window over the fixture's model, and the count of the
        // ends of the process it asked for.
        function mainWindow(fixture, shown) {
            const component = Qt.createComponent("qrc:/Quorvance/Ui/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            const window = component.createObject(null, { visible: shown === true, appModel: fixture.appModel,
                                                            quitsOnEnd: false })
            const ends = { count: 0 }
            window.processEnding.connect(() => ++ends.count)
            return [window, ends]
        }
        // Searches the visual tree, which holds what Loaders made.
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
        function askToQuitDuringAnExport(fixture, window) {
            fixture.startHeldExport(window.exports)
            tryVerify(() => window.exports.isRunning)
            window.requestQuit()
            const alert = findChild(window, "quitAlert")
            tryVerify(() => alert.opened)
            compare(named(alert.contentItem, "stopAndQuit").text, "Cancel Export and Quit")
            compare(named(alert.contentItem, "keepWorking").text, "Keep Exporting")
            return alert
        }

        function test_anExportEndingWhileTheQuestionIsShownIsToldAndTheQuestionWaits() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const [window, ends] = mainWindow(fixture, true)
            window.requestActivate()
            tryVerify(() => window.active)
            const sheet = findChild(window, "exportSheet")

            // Kept: the export ending later ends nothing.
            let alert = askToQuitDuringAnExport(fixture, window)
            mouseClick(named(alert.contentItem, "keepWorking"))
            tryVerify(() => !alert.visible)
            fixture.endExport(false)
            tryVerify(() => !window.exports.isRunning)
            wait(50)
            compare(ends.count, 0)
            window.exports.dismiss()

            // Still asking when it ends: the question says it has finished
            // and waits; the sheet shows the finished export behind it.
            alert = askToQuitDuringAnExport(fixture, window)
            fixture.endExport(false)
            tryCompare(sheet, "face", ExportModel.FinishedFace)
            tryCompare(named(alert.contentItem, "stopAndQuit"), "text", "Quit")
            compare(alert.question.title, "The export has finished.")
            verify(alert.opened)
            wait(50)
            compare(ends.count, 0)
            // The finished face came up behind the question, which keeps the keys.
            verify(within(window.activeFocusItem, alert.contentItem.parent), String(window.activeFocusItem))
            mouseClick(named(alert.contentItem, "stopAndQuit"))
            tryVerify(() => ends.count === 1)
            tryVerify(() => !alert.visible)
            window.destroy()
        }

        function test_quittingDuringAnExportShowsItBeingCancelledUntilTheEnd() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const [window, ends] = mainWindow(fixture)
            const sheet = findChild(window, "exportSheet")
            const alert = askToQuitDuringAnExport(fixture, window)
            mouseClick(named(alert.contentItem, "stopAndQuit"))
            tryVerify(() => !alert.visible)
            tryCompare(sheet, "face", 1)
            const cancel = named(sheet.contentItem, "cancelExportButton")
            verify(!cancel.enabled)
            compare(named(sheet.contentItem, "sheetTitle").text, "Cancelling…")
            compare(named(sheet.contentItem, "sheetSubtitle").text, "Quorvance quits once the export has stopped.")
            compare(ends.count, 0)

            // The core reports the cancel: the process ends, and the sheet
            // keeps saying so until the window goes.
            fixture.endExport(true)
            tryVerify(() => ends.count === 1)
            compare(sheet.face, 1)
            verify(!named(sheet.contentItem, "cancelExportButton").enabled)
            window.destroy()
        }

        // Confirmed, the window's export is cancelled and the window closes
        // once it has stopped, saying so meanwhile; the other window stays.
        function test_closingTheWindowOfARunningExportCancelsItAndClosesOnceStopped() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const [first, firstEnds] = mainWindow(fixture, true)
            const [second, secondEnds] = mainWindow(fixture, true)
            tryCompare(WindowGroup, "count", 2)
            fixture.startHeldExport(second.exports)
            tryVerify(() => second.exports.isRunning)
            const sheet = findChild(second, "exportSheet")
            tryCompare(sheet, "opened", true)
            const alert = findChild(second, "quitAlert")
            second.close()
            tryVerify(() => alert.opened)
            mouseClick(named(alert.contentItem, "stopAndQuit"))
            tryVerify(() => !alert.visible)
            compare(named(sheet.contentItem, "sheetTitle").text, "Cancelling…")
            compare(named(sheet.contentItem, "sheetSubtitle").text, "This window closes once the export has stopped.")
            wait(50)
            verify(second.visible)
            fixture.endExport(true)
            tryCompare(WindowGroup, "count", 1)
            verify(first.visible)
            compare(firstEnds.count + secondEnds.count, 0)
            first.destroy()
            tryCompare(WindowGroup, "count", 0)
        }

        function test_quittingDuringABackupAsksThenEndsWhenTheBackupHasEnded() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            fixture.useStandInPhone()
            const component = Qt.createComponent("qrc:/Quorvance/Ui/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            let ended = 0
            const window = component.createObject(null, { visible: false, appModel: fixture.appModel,
                                                            quitsOnEnd: false })
            window.processEnding.connect(() => ++ended)

            // Nothing runs: the process ends at once.
            window.requestQuit()
            compare(ended, 1)

            fixture.appModel.deviceJobs.start("U")
            verify(fixture.appModel.deviceJobs.anyRunning)
            window.requestQuit()
            compare(ended, 1)
            const alert = findChild(window, "quitAlert")
            tryVerify(() => alert.visible)
            alert.accept()
            // Cancelled, but the process waits for the job to end.
            compare(ended, 1)
            fixture.endBackup()
            tryCompare(fixture.appModel.deviceJobs, "anyRunning", false)
            compare(ended, 2)
            window.destroy()
        }

        // Two windows of the group over the one model: each has its own
        // export; closing one while the other is shown closes only it, and
        // asks first there when its export runs; a question to quit is asked
        // once, in the window that asked; the last one closing is quitting.
        function test_twoWindowsCloseOneAtATimeAndAskOnce() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const [first, firstEnds] = mainWindow(fixture, true)
            const [second, secondEnds] = mainWindow(fixture, true)
            tryCompare(WindowGroup, "count", 2)
            verify(first.exports && second.exports && first.exports !== second.exports)

            fixture.startHeldExport(second.exports)
            tryVerify(() => second.exports.isRunning)
            const firstAlert = findChild(first, "quitAlert")
            const secondAlert = findChild(second, "quitAlert")
            tryCompare(findChild(second, "exportSheet"), "opened", true)
            verify(!findChild(first, "exportSheet").opened)

            // The second window's export runs: closing it alone asks there
            // first; kept, it stays.
            second.close()
            tryVerify(() => secondAlert.opened)
            verify(!firstAlert.visible)
            compare(secondAlert.question.title, "An export is running in this window.")
            compare(named(secondAlert.contentItem, "stopAndQuit").text, "Cancel Export and Close")
            mouseClick(named(secondAlert.contentItem, "keepWorking"))
            tryVerify(() => !secondAlert.visible)
            wait(50)
            verify(second.visible)
            verify(second.exports.isRunning)

            // Asked from the first window: the question shows there only,
            // and the second window asking meanwhile asks nothing more.
            first.requestQuit()
            tryVerify(() => firstAlert.opened)
            second.requestQuit()
            wait(50)
            verify(!secondAlert.visible)

            // The first one closes alone, its question with it.
            first.close()
            tryCompare(WindowGroup, "count", 1)
            compare(firstEnds.count + secondEnds.count, 0)
            verify(second.exports.isRunning)

            // The last window closing is quitting: asked there, once.
            second.close()
            tryVerify(() => secondAlert.opened)
            verify(second.visible)
            compare(secondAlert.question.title, "An export is running.")
            fixture.endExport(false)
            tryVerify(() => secondAlert.question.title === "The export has finished.")
            compare(secondEnds.count, 0)
            mouseClick(named(secondAlert.contentItem, "stopAndQuit"))
            tryCompare(secondEnds, "count", 1)
            second.destroy()
            tryCompare(WindowGroup, "count", 0)
        }
    }
}
