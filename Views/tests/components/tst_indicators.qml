import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Testing
import Quorvance.Ui

// What shows that something is under way or chosen, measured on screen in
// both appearances: spinners, bars and rings stand out from what they are
// drawn on by at least 3:1, as does the chosen segment from its track; the
// running export's first frame shows its rows.
Item {
    id: root
    width: 900
    height: 700

    Component { id: exportFixtureComponent; ExportFixture {} }
    Component { id: sheetComponent; ExportSheet {} }
    Component {
        id: threadComponent
        ThreadView {
            width: parent.width
            height: parent.height
        }
    }
    Component {
        id: segmentsComponent
        SegmentedControl {
            options: [{ label: "All messages", value: ExportPeriod.All, name: "all" },
                      { label: "Date range", value: ExportPeriod.Range, name: "range" }]
            value: ExportPeriod.Range
        }
    }
    // A ring on a surface of the given colour.
    Component {
        id: ringOnComponent
        Rectangle {
            property alias ring: ring
            width: 40
            height: 40
            ProgressRing {
                id: ring
                x: 12
                y: 12
                width: 16
                height: 16
            }
        }
    }

    TestCase {
        name: "Indicators"
        when: windowShown

        property ExportSheet sheet: null

        function cleanup() {
            Appearance.dark = false
            if (sheet) sheet.exportModel = null
            sheet = null
            ThreadFixtures.releaseHeld()
        }

        function named(item, name) {
            if (!item || !item.visible) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = named(item.children[i], name)
                if (found) return found
            }
            return null
        }

        // Each channel 0..255, as the screen shows it.
        function rgb(colour) { return [colour.r, colour.g, colour.b].map(c => Math.round(c * 255)) }
        function luminance(channels) {
            const linear = channels.map(c => {
                const v = c / 255
                return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
            })
            return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
        }
        function contrast(a, b) {
            const la = luminance(a), lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }
        // The strongest contrast against `background` of any pixel the item
        // covers on screen: how plainly its most solid part stands out.
        function strongest(image, item, background) {
            const at = item.mapToItem(root, 0, 0)
            let best = 1
            for (let x = Math.floor(at.x); x < at.x + item.width; ++x)
                for (let y = Math.floor(at.y); y < at.y + item.height; ++y)
                    best = Math.max(best, contrast(rgb(image.pixel(x, y)), background))
            return best
        }
        function pixelIn(image, item, x, y) {
            const at = item.mapToItem(root, x, y)
            return rgb(image.pixel(Math.floor(at.x), Math.floor(at.y)))
        }

        function openRunningSheet() {
            const fixture = createTemporaryObject(exportFixtureComponent, root)
            sheet = createTemporaryObject(sheetComponent, root, { exportModel: fixture.model })
            tryVerify(() => sheet.opened)
            fixture.run()
            return fixture
        }

        // The under-way spinner, the rings of the phases to come and the
        // overall bar against its track.
        function test_theRunningExportsMarksStandOut() {
            for (const dark of [false, true]) {
                Appearance.dark = dark
                const fixture = openRunningSheet()
                fixture.report(3, 37, 100)
                tryCompare(fixture.model, "phase", 3)
                const face = (sheet.contentItem as Loader).item as Item
                tryCompare(face, "opacity", 1)
                waitForRendering(face)
                const image = grabImage(root)
                const card = rgb(Colors.card)
                const spinner = named(named(face, "phaseRow2"), "phaseSpinner")
                verify(spinner, "the layout row's spinner")
                verify(strongest(image, spinner, card) >= 3, dark + " spinner " + strongest(image, spinner, card))
                const ring = named(named(face, "phaseRow4"), "phaseLaterRing")
                verify(strongest(image, ring, card) >= 3, dark + " ring " + strongest(image, ring, card))
                const bar = named(face, "exportBar")
                const fill = pixelIn(image, bar, bar.width * 0.1, bar.height / 2)
                const track = pixelIn(image, bar, bar.width * 0.9, bar.height / 2)
                verify(contrast(fill, track) >= 3, dark + " bar " + fill + " on " + track)
                fixture.endCancelled()
                tryCompare(sheet, "face", 0)
                cleanup()
            }
        }

        // Its first frame shows the rows: the face appears whole, not faded
        // in from nothing over an empty card.
        function test_theRunningFacesFirstFrameShowsItsRows() {
            const fixture = openRunningSheet()
            compare(sheet.face, 1)
            const face = (sheet.contentItem as Loader).item as Item
            compare(face.opacity, 1)
            const image = grabImage(root)
            const label = named(named(face, "phaseRow0"), "phaseLabel")
            compare(label.text, "Read messages")
            verify(label.width > 0 && label.height > 0)
            verify(strongest(image, label, rgb(Colors.card)) >= 4.5, "the first row's label is drawn")
            fixture.endCancelled()
            tryCompare(sheet, "face", 0)
        }

        function test_theThreadsFirstLoadSpinnerStandsOut() {
            for (const dark of [false, true]) {
                Appearance.dark = dark
                const thread = ThreadFixtures.heldThread()
                const view = createTemporaryObject(threadComponent, root, { thread: thread })
                thread.loadMore()
                tryVerify(() => named(view, "threadLoadingSpinner") !== null, 5000, "a spinner while the first page is read")
                const spinner = named(view, "threadLoadingSpinner")
                waitForRendering(view)
                const shown = strongest(grabImage(root), spinner, rgb(Colors.window))
                verify(shown >= 3, dark + ": " + shown)
                ThreadFixtures.releaseHeld()
                tryCompare(thread, "isLoading", false)
                verify(!named(view, "threadLoadingSpinner"), "gone once the read ends")
                view.destroy()
            }
        }

        // On the sidebar, on a selected row and in the window (the backup
        // being opened), spinning and with a known share.
        function test_progressRingsStandOut_data() {
            return [
                { tag: "sidebar", surface: "sidebar" },
                { tag: "selected row", surface: "selection" },
                { tag: "window", surface: "window" },
            ]
        }
        function test_progressRingsStandOut(data) {
            for (const dark of [false, true]) {
                Appearance.dark = dark
                for (const known of [false, true]) {
                    const holder = createTemporaryObject(ringOnComponent, root, { color: Colors[data.surface] })
                    holder.ring.known = known
                    holder.ring.value = 0.5
                    waitForRendering(holder)
                    const shown = strongest(grabImage(root), holder.ring, rgb(Colors[data.surface]))
                    verify(shown >= 3, (dark ? "dark" : "light") + (known ? " known: " : " spinning: ") + shown)
                    holder.destroy()
                }
            }
        }

        // "Period", "Number pages with" and "Page size": the chosen segment
        // against the track, its label against its fill.
        function test_theChosenSegmentStandsOutFromItsTrack() {
            for (const dark of [false, true]) {
                Appearance.dark = dark
                const control = createTemporaryObject(segmentsComponent, root, { x: 20, y: 20 })
                waitForRendering(control)
                const image = grabImage(root)
                const chosen = named(control, "segment_range")
                const other = named(control, "segment_all")
                // Beside the labels, in the segments' side padding.
                const fill = pixelIn(image, chosen, 4, chosen.height / 2)
                const track = pixelIn(image, other, 4, other.height / 2)
                verify(contrast(fill, track) >= 3, (dark ? "dark " : "light ") + fill + " on " + track)
                verify(contrast(rgb(chosen.contentItem.color), fill) >= 4.5, "its label")
                verify(contrast(rgb(other.contentItem.color), track) >= 4.5, "the other label")
                control.value = ExportPeriod.All
                waitForRendering(control)
                const moved = grabImage(root)
                verify(contrast(pixelIn(moved, other, 4, other.height / 2), pixelIn(moved, chosen, 4, chosen.height / 2)) >= 3)
                control.destroy()
            }
        }
    }
}
