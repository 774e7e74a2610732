import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Testing
import Quorvance.Ui

// How often the window redraws, on the platform a user has (xcb): a spinner
// steps about twelve times a second and redraws the window only then, a
// running export redraws on its model's beat however fast its reports come,
// and a window where nothing changes draws no frame at all. (The offscreen
// platform draws a frame only when something changed, so an endless
// animation that changes nothing would pass there.)
Item {
    id: root
    width: 600
    height: 400

    property int frames: 0
    Connections {
        target: root.Window.window
        function onFrameSwapped() { root.frames++ }
    }

    Component { id: spinnerComponent; MiniSpinner { width: 16; height: 16 } }
    Component { id: ringComponent; ProgressRing { width: 16; height: 16 } }
    Component {
        id: cardComponent
        DeviceBackupCard {
            width: 380
            job: JobCards.running(-1, 0, 0)
        }
    }
    Component { id: exportFixtureComponent; ExportFixture {} }
    Component { id: sheetComponent; ExportSheet {} }

    TestCase {
        name: "Frames"
        when: windowShown

        // Frames drawn in one second, after a moment for what was just shown.
        function framesInASecond() {
            wait(400)
            root.frames = 0
            wait(1000)
            return root.frames
        }
        // Frames drawn in one second once the window has been quiet for a
        // moment (a loaded machine may draw the last change late).
        function framesWhenSettled() {
            for (let i = 0; i < 20; ++i) {
                root.frames = 0
                wait(300)
                if (root.frames === 0) break
            }
            root.frames = 0
            wait(1000)
            return root.frames
        }

        function test_spinnersStepAboutTwelveTimesASecondAndIdleDrawsNothing_data() {
            return [
                { tag: "spinner", component: spinnerComponent },
                { tag: "ring", component: ringComponent },
                { tag: "backup bar without estimate", component: cardComponent },
            ]
        }
        function test_spinnersStepAboutTwelveTimesASecondAndIdleDrawsNothing(data) {
            compare(framesWhenSettled(), 0, "nothing shown, nothing drawn")
            const item = createTemporaryObject(data.component, root)
            const shown = framesInASecond()
            verify(shown >= 3 && shown <= 18, shown + " frames in a second")
            item.visible = false
            compare(framesWhenSettled(), 0, "hidden, nothing drawn")
        }

        function test_theRunningExportRedrawsOnlyAsItsSpinnerSteps() {
            const fixture = createTemporaryObject(exportFixtureComponent, root)
            const sheet = createTemporaryObject(sheetComponent, root, { exportModel: fixture.model })
            tryVerify(() => sheet.opened)
            fixture.run()
            tryCompare(sheet, "face", 1)
            const shown = framesInASecond()
            verify(shown >= 3 && shown <= 18, shown + " frames in a second")
            fixture.endCancelled()
            tryCompare(sheet, "face", 0)
            sheet.exportModel = null
        }

        // Hundreds of reports a second are shown on the model's beat, on
        // which the spinner steps too: the window draws no more than the
        // beat asks.
        function test_aFloodOfReportsRedrawsTheRunningExportOnlyOnTheBeat() {
            const fixture = createTemporaryObject(exportFixtureComponent, root)
            const sheet = createTemporaryObject(sheetComponent, root, { exportModel: fixture.model })
            tryVerify(() => sheet.opened)
            fixture.run()
            tryCompare(sheet, "face", 1)
            fixture.report(3, 0, 1000000)
            tryCompare(fixture.model, "phase", 3)
            // Reported between turns of the event loop, as the core's thread
            // does (a timer of the view's own would tick the window's
            // animations and draw frames of its own).
            wait(400)
            root.frames = 0
            let reports = 0
            const started = Date.now()
            while (Date.now() - started < 1000) {
                fixture.report(3, ++reports, 1000000)
                wait(2)
            }
            const shown = root.frames
            verify(reports > 50, reports + " reports")
            // Some fifteen beats a second, a frame each on a quiet machine; a
            // loaded one draws a few frames of its own besides (up to 25
            // with eight copies of this test side by side). A frame a report
            // would be as many as the window can draw: some 80 here, and
            // over 30 even with the eight copies.
            verify(shown >= 3 && shown <= 30, shown + " frames in a second")
            fixture.endCancelled()
            tryCompare(sheet, "face", 0)
            sheet.exportModel = null
        }
    }
}
