import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quorvance.Models
import Quorvance.Testing
import Quorvance.Ui

// What the keyboard and the controls show, measured from the pixels in both
// appearances: the focus ring stands out at 3:1 from whatever it is drawn on
// at every stop of Tab (the sidebar, the columns, cards, the sheet and its
// footer); an off switch's edge stands out at 3:1 from its card; placeholder
// text reads at 4.5:1 on its field. The finished sheet shows Done focused,
// and the control that opened the sheet has the keyboard again after it.
Item {
    id: root
    width: 1280
    height: 800

    Action { id: openCommand }
    Component { id: appFixtureComponent; AppFixture {} }
    Component {
        id: contentComponent
        ContentView {
            width: parent.width
            height: parent.height
        }
    }
    Component { id: exportFixtureComponent; ExportFixture {} }
    Component { id: sheetComponent; ExportSheet {} }
    Component {
        id: fieldsComponent
        Rectangle {
            property alias field: field
            property alias search: search
            width: 300
            height: 120
            color: Colors.card
            StyledTextField {
                id: field
                x: 20
                y: 20
                width: 260
                placeholderText: "Backup password"
            }
            SearchField {
                id: search
                x: 20
                y: 70
                width: 260
                prompt: "Search"
            }
        }
    }

    TestCase {
        name: "VisibleControls"
        when: windowShown

        function cleanup() { Appearance.dark = false }

        function focused() {
            const item = root.Window.activeFocusItem
            return item ? item.objectName : "(none)"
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
        function shownRings(item) {
            const rings = []
            const visit = node => {
                if (!node.visible) return
                if (node.objectName === "focusRing") rings.push(node)
                for (let i = 0; i < node.children.length; ++i) visit(node.children[i])
            }
            visit(item)
            return rings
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
        // Reads the image's pixels by the item's own coordinates (null off
        // the image).
        function reader(image, item) {
            const origin = item.mapToItem(root, 0, 0)
            return (x, y) => {
                const at = Qt.point(Math.floor(origin.x + x), Math.floor(origin.y + y))
                if (at.x < 0 || at.y < 0 || at.x >= root.width || at.y >= root.height) return null
                return rgb(image.pixel(at.x, at.y))
            }
        }
        function pixelAt(image, item, x, y) { return reader(image, item)(x, y) }
        // The colour seen most often among the pixels.
        function commonest(pixels) {
            const counts = {}
            let best = null
            for (const pixel of pixels.filter(p => p !== null)) {
                const key = pixel.join(",")
                counts[key] = (counts[key] || 0) + 1
                if (!best || counts[key] > counts[best]) best = key
            }
            return best.split(",").map(Number)
        }
        // The ring's own colour, read along the middle of its band on its
        // straight edges, and what it is drawn on: the pixels two beyond the
        // band (outside it for a ring round a control, inside it for a ring
        // along the edge of a pane).
        function ringAndSurface(image, ring) {
            const straight = Math.max(ring.radius, 2)
            const band = [], surface = []
            const beyond = ring.inside ? ring.band + 2 : -2
            const farSide = ring.inside ? -ring.band - 3 : 1
            const at = reader(image, ring)
            for (let x = straight; x < ring.width - straight; x += 3) {
                band.push(at(x, 1.5), at(x, ring.height - 1.5))
                surface.push(at(x, beyond), at(x, ring.height + farSide))
            }
            for (let y = straight; y < ring.height - straight; y += 3) {
                band.push(at(1.5, y), at(ring.width - 1.5, y))
                surface.push(at(beyond, y), at(ring.width + farSide, y))
            }
            return { ring: commonest(band), surface: commonest(surface) }
        }
        // The ring that shows for the control with the keyboard, measured.
        function measureRing(view, where) {
            tryVerify(() => shownRings(view).length === 1, 1000, where + ": one ring")
            const ring = shownRings(view)[0]
            const seen = ringAndSurface(grabImage(root), ring)
            const ratio = contrast(seen.ring, seen.surface)
            verify(ratio >= 3, where + ": the ring " + seen.ring + " on " + seen.surface + " at " + ratio.toFixed(2) + ":1")
            return ratio
        }

        function rowOf(view, name, path) {
            const visit = node => {
                if (node.objectName === name && node.visible && (path === undefined || node.path === path)) return node
                for (let i = 0; i < node.children.length; ++i) {
                    const found = visit(node.children[i])
                    if (found) return found
                }
                return null
            }
            return visit(view)
        }

        // Every stop of Tab in the window: the sidebar's button and selected
        // row, the search field and the selected conversation in their
        // column, the Export button on the thread's bar and the thread.
        function test_theRingStandsOutAtEveryStopOfTheWindow() {
            const fixture = createTemporaryObject(appFixtureComponent, root)
            const path = fixture.makeBackup("plain", "phone")
            const view = createTemporaryObject(contentComponent, root, { appModel: fixture.appModel,
                                                                        openAction: openCommand })
            fixture.appModel.selectBackup(path)
            tryCompare(fixture.appModel.selectedSession, "state", SessionModel.Open, 20000)
            tryVerify(() => fixture.appModel.selectedSession.thread !== null)
            const thread = fixture.appModel.selectedSession.thread
            tryVerify(() => thread.loadedCount > 0 && !thread.isLoading, 20000)
            mouseClick(rowOf(view, "backupRow", path))
            compare(focused(), "sidebarKeys")
            const stops = ["groupAction", "openBackupButton", "searchInput", "conversationKeys",
                           "threadExportButton", "threadKeys", "sidebarKeys"]
            for (const dark of [false, true]) {
                Appearance.dark = dark
                for (const stop of stops) {
                    keyClick(Qt.Key_Tab)
                    if (focused() === "pager") keyClick(Qt.Key_Tab)
                    compare(focused(), stop)
                    measureRing(view, (dark ? "dark " : "light ") + stop)
                }
            }
        }

        // Every stop of Tab in the sheet: the options on their cards, Cancel
        // and Export… on the footer, then the finished face on the sheet.
        function test_theRingStandsOutAtEveryStopOfTheSheet() {
            FakePlatform.clear()
            const fixture = createTemporaryObject(exportFixtureComponent, root)
            const model = fixture.model
            model.period = ExportPeriod.Range
            model.exhibitEnabled = true
            model.exhibitLabel = "A"
            const sheet = createTemporaryObject(sheetComponent, root, { exportModel: model })
            tryVerify(() => sheet.opened)
            tryCompare(sheet.contentItem.item, "opacity", 1)
            const stops = ["segment_all", "segment_range", "fromField", "throughField",
                           "segment_bates", "segment_pages", "segment_none", "batesPrefixField", "batesStartField",
                           "digitsStepper", "exhibitSwitch", "exhibitLabelField", "affidavitField",
                           "matterField", "preparedByField", "segment_letter", "segment_a4", "timeZonePicker",
                           "attachmentsSwitch", "cancelButton", "exportButton"]
            for (const dark of [false, true]) {
                Appearance.dark = dark
                for (const stop of stops) {
                    keyClick(Qt.Key_Tab)
                    compare(focused(), stop)
                    measureRing(sheet.contentItem, (dark ? "dark " : "light ") + stop)
                }
            }
            fixture.run()
            fixture.finish({ folder: "/tmp/out/Ann Lee", pdfPath: "/tmp/out/Ann Lee/Ann Lee.pdf", pages: 1, messages: 1,
                             attachmentsIncluded: 0, attachmentsMissing: 0, pdfSha256: "ab".repeat(32), pdfA: true })
            tryCompare(sheet, "face", 2)
            tryCompare(sheet.contentItem.item, "opacity", 1)
            for (const dark of [false, true]) {
                Appearance.dark = dark
                for (const stop of ["copyHashButton", "revealButton", "openPdfButton", "doneButton"]) {
                    keyClick(Qt.Key_Tab)
                    compare(focused(), stop)
                    measureRing(sheet.contentItem, (dark ? "dark " : "light ") + stop)
                }
            }
            sheet.exportModel = null
        }

        // "Export Complete" shows Done with the keyboard and its ring; Done
        // gives the keyboard back to the Export button that opened the sheet,
        // ring and all when the keyboard had opened it, without when a click had.
        function test_theFinishedSheetFocusesDoneAndGivesTheKeyboardBack() {
            const fixture = createTemporaryObject(appFixtureComponent, root)
            const path = fixture.makeBackup("plain", "phone")
            const exports = fixture.appModel.openWindowExports()
            const view = createTemporaryObject(contentComponent, root, { appModel: fixture.appModel,
                                                                        openAction: openCommand, exports: exports })
            const sheet = createTemporaryObject(sheetComponent, root)
            sheet.exportModel = Qt.binding(() => exports.current)
            sheet.dismissRequested.connect(() => exports.dismiss())
            fixture.appModel.selectBackup(path)
            tryCompare(fixture.appModel.selectedSession, "state", SessionModel.Open, 20000)
            tryVerify(() => rowOf(view, "threadExportButton") !== null, 20000)
            const button = rowOf(view, "threadExportButton")
            const thread = rowOf(view, "threadKeys")
            const ways = [{ how: "Tab and Space", opener: "threadExportButton", ring: true },
                          { how: "a click", opener: "threadExportButton", ring: false },
                          { how: "Ctrl+E in the thread after Tab", opener: "threadKeys", ring: true }]
            for (const way of ways) {
                if (way.how === "Tab and Space") {
                    button.forceActiveFocus(Qt.TabFocusReason)
                    keyClick(Qt.Key_Space)
                } else if (way.how === "a click") {
                    thread.forceActiveFocus(Qt.MouseFocusReason)
                    mouseClick(button)
                } else {
                    thread.forceActiveFocus(Qt.TabFocusReason)
                    keyClick(Qt.Key_E, Qt.ControlModifier)
                }
                tryVerify(() => sheet.opened)
                compare(shownRings(view).length, 0, way.how + ": no ring under the sheet")
                // The export the options started, held and then finished.
                fixture.startHeldExport(exports)
                fixture.endExport(false)
                tryCompare(sheet, "face", 2)
                compare(focused(), "doneButton")
                const rings = shownRings(sheet.contentItem)
                verify(rings.length === 1 && rings[0].parent.parent === rowOf(sheet.contentItem, "doneButton"),
                       way.how + ": Done shows the ring")
                keyClick(Qt.Key_Return)
                tryVerify(() => !sheet.visible)
                compare(focused(), way.opener, way.how)
                const ringsBack = shownRings(view)
                compare(ringsBack.length, way.ring ? 1 : 0, way.how)
            }
            sheet.exportModel = null
            fixture.appModel.closeWindowExports(exports)
        }

        // On a card, off: the track's edge on each side against the card.
        function test_anOffSwitchStandsOutFromItsCard() {
            const fixture = createTemporaryObject(exportFixtureComponent, root)
            fixture.model.exhibitEnabled = false
            fixture.model.copyAttachments = false
            const sheet = createTemporaryObject(sheetComponent, root, { exportModel: fixture.model })
            tryVerify(() => sheet.opened)
            tryCompare(sheet.contentItem.item, "opacity", 1)
            for (const dark of [false, true]) {
                Appearance.dark = dark
                const control = named(sheet.contentItem, "exhibitSwitch")
                const track = named(control, "switchTrack")
                waitForRendering(track)
                wait(50)
                const image = grabImage(root)
                const card = rgb(Colors.card)
                compare(pixelAt(image, track, track.width / 2, -3), card, "the card beside it")
                // The strongest of the edge's pixels, across each side at its middle.
                const edge = (points) => Math.max(...points.map(p => contrast(pixelAt(image, track, p[0], p[1]), card)))
                const sides = [edge([[track.width / 2, 0], [track.width / 2, 1]]),
                               edge([[track.width / 2, track.height - 1], [track.width / 2, track.height - 2]]),
                               edge([[0, track.height / 2], [1, track.height / 2]]),
                               edge([[track.width - 1, track.height / 2], [track.width - 2, track.height / 2]])]
                verify(Math.min(...sides) >= 3, (dark ? "dark" : "light") + " edge " + sides.map(r => r.toFixed(2)))
                const knob = named(control, "switchKnob")
                const fill = pixelAt(image, track, track.width - 6, track.height / 2)
                const middle = pixelAt(image, knob, knob.width / 2, knob.height / 2)
                verify(contrast(middle, fill) >= 3, (dark ? "dark" : "light") + " knob " + contrast(middle, fill).toFixed(2))
            }
            sheet.exportModel = null
        }

        // The strongest pixel of the placeholder against the field's fill,
        // over the text's room alone (the search box's glass is left out).
        function test_placeholdersRead_data() {
            return [{ tag: "text field", box: "field", text: "field" },
                    { tag: "search field", box: "search", text: "input" }]
        }
        function test_placeholdersRead(data) {
            for (const dark of [false, true]) {
                Appearance.dark = dark
                const holder = createTemporaryObject(fieldsComponent, root)
                const box = holder[data.box]
                const area = data.text === "input" ? box.input : box
                waitForRendering(holder)
                const image = grabImage(root)
                const fill = rgb(Colors.field)
                compare(pixelAt(image, box, box.width - 12, box.height / 2), fill)
                let best = 1
                const at = reader(image, area)
                for (let x = 6; x < area.width - 6; ++x)
                    for (let y = 4; y < area.height - 4; ++y)
                        best = Math.max(best, contrast(at(x, y), fill))
                verify(best >= 4.5, (dark ? "dark " : "light ") + best.toFixed(2))
                holder.destroy()
            }
        }
    }
}
