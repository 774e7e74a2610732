import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Testing
import Quorvance.Ui

// What makes the window redraw, on the platform a user has (xcb): a spinner
// draws a frame only when it steps, a running export only on its model's
// beat however fast its reports come, and a window where nothing changes
// draws no frame at all. Frames are counted against the steps and beats that
// the test gives or sees, never against the clock: how many frames a second
// the window draws is the benchmark's to say (bench_progress_frames). (The
// offscreen platform draws a frame only when something changed, so an
// endless animation that changes nothing would pass there.)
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

        // Waits until the window has drawn what it was given and then stays
        // quiet for a moment (a loaded machine may draw the last change late).
        function settle() {
            for (let i = 0; i < 50; ++i) {
                root.frames = 0
                wait(200)
                if (root.frames === 0) return
            }
            fail("the window never stops drawing")
        }
        // Waits for the frame that shows a change, then until the window is
        // quiet (a software renderer may take a while over a new look).
        function drawn(item) {
            waitForRendering(item)
            settle()
        }
        // What moves in each indicator, and the signal of its moving.
        function mover(item, tag) {
            switch (tag) {
            case "spinner": return { item: findChild(item, "spinnerWheel"), moved: findChild(item, "spinnerWheel").rotationChanged }
            case "ring": return { item: findChild(item, "ringSpinner"), moved: findChild(item, "ringSpinner").rotationChanged }
            default: return { item: findChild(item, "backupBarSlider"), moved: findChild(item, "backupBarSlider").xChanged }
            }
        }

        function indicators() {
            return [
                { tag: "spinner", component: spinnerComponent },
                { tag: "ring", component: ringComponent },
                { tag: "backup bar without estimate", component: cardComponent },
            ]
        }

        // On its own timer an indicator draws a frame a step, and none
        // between steps; hidden, it draws nothing.
        function test_anIndicatorOnItsOwnTimerDrawsOnlyWhenItSteps_data() { return indicators() }
        function test_anIndicatorOnItsOwnTimerDrawsOnlyWhenItSteps(data) {
            settle()
            const item = createTemporaryObject(data.component, root)
            const moving = mover(item, data.tag)
            let steps = 0
            const count = () => { ++steps }
            moving.moved.connect(count)
            // Its first steps drawn, as the window's first frames of it may come late.
            tryVerify(() => steps >= 3, 5000, "steps on its timer")
            waitForRendering(item)
            root.frames = 0
            steps = 0
            tryVerify(() => steps >= 6, 5000, "steps on its timer")
            const frames = root.frames, stepped = steps
            moving.moved.disconnect(count)
            // A loaded machine may split a step's drawing over two frames; an
            // endless animation would draw at every refresh, five a step.
            verify(frames <= 2 * stepped, frames + " frames for " + stepped + " steps")
            item.visible = false
            settle()
            wait(300)
            compare(root.frames, 0, "hidden, nothing drawn")
        }

        // Given the beat, an indicator draws a frame a beat and nothing
        // between beats: it has no timer of its own.
        function test_anIndicatorOnTheBeatDrawsAFrameABeat_data() { return indicators() }
        function test_anIndicatorOnTheBeatDrawsAFrameABeat(data) {
            settle()
            const item = createTemporaryObject(data.component, root, { beat: 0 })
            drawn(item)
            wait(300)
            compare(root.frames, 0, "no beat, no frame")
            for (let beat = 1; beat <= 10; ++beat) {
                root.frames = 0
                item.beat = beat
                tryVerify(() => root.frames > 0, 5000, "beat " + beat + " drawn")
                wait(100)
                compare(root.frames, 1, "one frame for beat " + beat)
            }
        }

        function sheetOverARunningExport() {
            const fixture = createTemporaryObject(exportFixtureComponent, root)
            fixture.holdBeat()
            const sheet = createTemporaryObject(sheetComponent, root, { exportModel: fixture.model })
            tryVerify(() => sheet.opened)
            fixture.run()
            tryCompare(sheet, "face", 1)
            return { fixture: fixture, sheet: sheet }
        }
        function endExport(s) {
            s.fixture.endCancelled()
            tryCompare(s.sheet, "face", 0)
            s.sheet.exportModel = null
        }

        // The running face draws on its model's beat alone: nothing between
        // beats, a frame at each (its spinner steps then).
        function test_theRunningExportRedrawsOnlyOnItsBeat() {
            const s = sheetOverARunningExport()
            drawn(s.sheet.contentItem)
            wait(300)
            compare(root.frames, 0, "no beat, no frame")
            for (let i = 1; i <= 5; ++i) {
                root.frames = 0
                const beat = s.fixture.model.beat
                s.fixture.beat()
                tryCompare(s.fixture.model, "beat", beat + 1)
                tryVerify(() => root.frames > 0, 5000, "beat " + i + " drawn")
                wait(100)
                compare(root.frames, 1, "one frame for beat " + i)
            }
            endExport(s)
        }

        // Hundreds of reports between two beats draw nothing; the beat shows
        // the newest of them in one frame.
        function test_aFloodOfReportsRedrawsTheRunningExportOnlyOnTheBeat() {
            const s = sheetOverARunningExport()
            s.fixture.report(3, 0, 1000000)
            tryCompare(s.fixture.model, "phase", 3)
            drawn(s.sheet.contentItem)
            // Reported between turns of the event loop, as the core's thread
            // does (a timer of the view's own would tick the window's
            // animations and draw frames of its own).
            for (let round = 1; round <= 3; ++round) {
                root.frames = 0
                for (let report = 1; report <= 100; ++report) {
                    s.fixture.report(3, round * 1000 + report, 1000000)
                    wait(1)
                }
                wait(100)
                compare(root.frames, 0, "reports alone draw nothing")
                s.fixture.beat()
                tryCompare(s.fixture.model, "fraction", (round * 1000 + 100) / 1000000)
                tryVerify(() => root.frames > 0, 5000, "the beat drawn")
                wait(100)
                compare(root.frames, 1, "one frame for the beat")
            }
            endExport(s)
        }
    }
}
