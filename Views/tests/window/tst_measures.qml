import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtTest
import Quorvance.Models
import Quorvance.Testing
import Quorvance.Ui

// Geometry and colours read from the drawn items: centred pill labels, the
// reply quote's bar, pictures within a narrow column, hairlines that are
// drawn, the message tooltip's place, the export sheet's corners and its
// time-zone list.
Item {
    id: root
    width: 900
    height: 700

    Component { id: pillComponent; PillButton {} }
    Component {
        id: threadComponent
        ThreadView {
            width: parent.width
            height: parent.height
        }
    }
    Component {
        id: listComponent
        ConversationListView {
            width: 320
            height: parent.height
        }
    }

    Component { id: exportFixtureComponent; ExportFixture {} }
    Component { id: sheetComponent; ExportSheet {} }

    TestCase {
        name: "Measures"
        when: windowShown

        function cleanup() {
            Appearance.dark = false
            // The sheet lets its model go before the model is destroyed.
            if (sheet) sheet.exportModel = null
            sheet = null
        }

        function findByText(item, text) {
            if (!item || !item.visible) return null
            if (item.text === text) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findByText(item.children[i], text)
                if (found) return found
            }
            return null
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
        function loadedThread(identifier, width) {
            const thread = ThreadFixtures.thread(identifier)
            const view = createTemporaryObject(threadComponent, root, { thread: thread })
            view.width = width || root.width
            thread.loadMore()
            tryVerify(() => thread.loadedCount > 0 && !thread.isLoading, 20000)
            const list = findChild(view, "threadList")
            tryVerify(() => list.atYEnd, 5000)
            wait(50)
            // The tests move the list themselves, as a reader scrolling would.
            view.readerScrolled = true
            return { view: view, list: list }
        }
        // Each channel 0..255, as the screen shows it.
        function rgb(colour) { return [colour.r, colour.g, colour.b].map(c => Math.round(c * 255)) }
        function near(actual, expected, tolerance) {
            return actual.every((c, i) => Math.abs(c - expected[i]) <= tolerance)
        }
        // The texts of the tooltips on screen.
        function shownTips() {
            const tips = []
            const overlay = T.Overlay.overlay
            for (let i = 0; i < overlay.children.length; ++i) {
                const popup = overlay.children[i]
                if (!popup.visible) continue
                for (let j = 0; j < popup.children.length; ++j)
                    if (popup.children[j].text !== undefined) tips.push({ text: popup.children[j].text, item: popup })
            }
            return tips
        }

        function test_aStretchedPillCentresItsLabel() {
            for (const symbol of ["", "square.and.arrow.up"]) {
                const pill = createTemporaryObject(pillComponent, root, { text: "Unlock", kind: PillButton.Prominent, symbol: symbol,
                                                                          width: 240 })
                // From the symbol's left edge (or the text's) to the text's right edge.
                const text = findByText(pill.contentItem, "Unlock")
                const shown = Array.from(text.parent.children).filter(child => child.visible)
                const left = shown[0].mapToItem(pill, 0, 0).x
                const right = text.mapToItem(pill, text.width, 0).x
                verify(Math.abs((left + right) / 2 - 120) <= 0.5, symbol + ": " + left + " to " + right)
            }
        }

        function test_theReplyBarIsTheSecondaryColourAtSixTenths() {
            const t = loadedThread("chat900")
            t.list.positionViewAtIndex(6, ListView.Center)
            wait(50)
            const bar = named(t.list.itemAtIndex(6), "replyBar")
            verify(bar, "the reply from Chloé")
            // Light: black at 0.5 x 0.6 over the quote's white (at 0.8 over the window).
            compare(bar.color.a.toFixed(2), "0.30")
            const at = bar.mapToItem(root, bar.width / 2, bar.height / 2)
            let shown = rgb(grabImage(root).pixel(at.x, at.y))
            verify(near(shown, [177, 177, 177], 3), shown)

            Appearance.dark = true
            wait(50)
            compare(bar.color.a.toFixed(2), "0.33")
            shown = rgb(grabImage(root).pixel(at.x, at.y))
            verify(shown[0] < 110 && shown[0] > 80, "white at a third over the dark quote: " + shown)
        }

        // Visible items named `name` or showing text, below `item`, but not
        // below an item named `except`.
        function drawnTexts(item, except, found) {
            if (!item || !item.visible || except.indexOf(item.objectName) >= 0) return found
            if (typeof item.text === "string" && item.text.length > 0 && item.width > 0) found.push(item)
            for (let i = 0; i < item.children.length; ++i) drawnTexts(item.children[i], except, found)
            return found
        }
        function boxOf(item) {
            const left = item.leftPadding || 0, right = item.rightPadding || 0
            const at = item.mapToItem(root, left, 0)
            return { x: at.x, y: at.y, width: item.width - left - right, height: item.height }
        }
        function overlap(a, b) {
            return Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x) > 0.5
                && Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y) > 0.5
        }

        function test_aReactionHidesNothingAboveItsBubble() {
            // The group has a reply with a reaction (row 6), reactions on a
            // bubble that opens its row (row 5) and on a run's second message.
            for (const width of [root.width, 370]) {
                const t = loadedThread("chat900", width)
                let belowAQuote = 0
                for (let row = 0; row < t.list.count; ++row) {
                    t.list.positionViewAtIndex(row, ListView.Center)
                    wait(20)
                    const entry = t.list.itemAtIndex(row)
                    const capsule = named(entry, "reactionCapsule")
                    if (!capsule) continue
                    const covered = boxOf(capsule)
                    const quote = named(entry, "replyQuote")
                    if (quote) {
                        ++belowAQuote
                        verify(!overlap(covered, boxOf(quote)), width + ", row " + row + ": the capsule over the quote")
                        const bubble = named(entry, "bubble")
                        const gap = bubble.mapToItem(root, 0, 0).y - 14 - quote.mapToItem(root, 0, quote.height).y
                        compare(gap, 4, "the capsule keeps the column's spacing from the quote")
                    }
                    // Every text of this row and the one above, but the bubble's own.
                    const rows = [entry, row > 0 ? t.list.itemAtIndex(row - 1) : null]
                    for (const other of rows)
                        for (const text of drawnTexts(other, ["reactionCapsule", "bubble"], []))
                            verify(!overlap(covered, boxOf(text)), width + ", row " + row + ": the capsule over \"" + text.text + "\"")
                }
                verify(belowAQuote > 0, "a reaction under a quote was measured")
                t.view.visible = false
            }
        }

        function test_picturesStayWithinANarrowColumn() {
            // The thread pane of a 960 by 600 window: 370 wide, a 326-point column.
            const t = loadedThread("+15550004", 370)
            const columnWidth = 370 - 44
            t.list.positionViewAtIndex(3, ListView.Center)
            const photo = named(t.list.itemAtIndex(3), "attachmentView")
            tryVerify(() => photo.showsPicture, 10000)
            compare(photo.width, columnWidth)
            compare(photo.height, Math.round(255 * columnWidth / 340))
            const left = photo.mapToItem(t.list, 0, 0).x
            verify(left >= 22 - 0.5 && left + photo.width <= 370 - 22 + 0.5, left)

            const wide = loadedThread("+15550004")
            wide.list.positionViewAtIndex(3, ListView.Center)
            const full = named(wide.list.itemAtIndex(3), "attachmentView")
            tryVerify(() => full.showsPicture, 10000)
            compare(full.width, 340, "at most 340 where the column is wider")
        }

        function test_hairlinesAreDrawnWhole() {
            const session = ThreadFixtures.session(false)
            const list = createTemporaryObject(listComponent, root, { session: session })
            session.openWithoutPassword()
            tryCompare(session, "state", SessionModel.Open, 20000)
            // The footer's top edge is its rule.
            const footer = named(list, "conversationFooter")
            tryVerify(() => footer !== null && footer.visible)
            wait(50)
            const image = grabImage(root)
            const y = Math.floor(footer.mapToItem(root, 0, 0).y)
            const line = rgb(image.pixel(160, y))
            const window = rgb(Colors.window)
            verify(line[0] <= window[0] - 10, "the footer's rule " + line + " on " + window)
            compare(rgb(image.pixel(160, y + 2)), window)
        }

        // The sheet over a fresh export model, once its face has faded in.
        property ExportSheet sheet: null
        function openSheet() {
            FakePlatform.clear()
            const fixture = createTemporaryObject(exportFixtureComponent, root)
            sheet = createTemporaryObject(sheetComponent, root, { exportModel: fixture.model })
            tryVerify(() => sheet.opened && sheet.contentItem.item && sheet.contentItem.item.opacity === 1)
            return sheet
        }

        function test_theSheetsBottomCornersAreRound() {
            for (const dark of [false, true]) {
                Appearance.dark = dark
                openSheet()
                const image = grabImage(root)
                const bottom = Math.floor(sheet.y + sheet.height) - 1
                const outside = rgb(image.pixel(Math.floor(sheet.x) - 4, bottom))
                for (const x of [Math.ceil(sheet.x) + 1, Math.floor(sheet.x + sheet.width) - 2])
                    verify(near(rgb(image.pixel(x, bottom)), outside, 2), dark + " corner at " + x + ": "
                           + rgb(image.pixel(x, bottom)) + ", beside the sheet " + outside)
                // The footer's colour still reaches the bottom edge between the corners.
                verify(near(rgb(image.pixel(sheet.x + sheet.width / 2, bottom - 2)), rgb(Colors.sidebar), 2))
                cleanup()
            }
        }

        function test_theTimeZoneListShowsLongNamesWholeAndTypingChooses() {
            openSheet()
            const model = sheet.exportModel
            const picker = named(sheet.contentItem, "timeZonePicker")
            const longest = picker.model.reduce((a, b) => b.length > a.length ? b : a)
            model.timeZoneID = longest
            // The pointer away from where the list opens: the entry under it would be marked.
            mouseMove(root, 1, 1)
            picker.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(() => picker.popup.opened)
            const list = named(picker.popup.contentItem, "popUpListView") || picker.popup.contentItem
            tryVerify(() => findByText(list, longest) !== null)
            const entry = findByText(list, longest)
            verify(entry.implicitWidth <= entry.width, entry.implicitWidth + " in " + entry.width)
            const box = picker.popup.contentItem.mapToItem(root, 0, 0)
            verify(box.x >= 0 && box.x + picker.popup.width <= root.width, box.x + " + " + picker.popup.width)

            // In the open list a letter marks the next entry that begins with
            // it, drawn as a menu marks its item, readable; Return chooses it.
            keyClick(Qt.Key_P)
            const marked = picker.textAt(picker.highlightedIndex)
            verify(marked.startsWith("P"), marked)
            compare(model.timeZoneID, longest)
            tryVerify(() => findByText(list, marked) !== null)
            const markedText = findByText(list, marked).color
            const markedFill = findByText(list, marked).parent.background.color
            compare(markedFill, Colors.menuSelection)
            verify(contrast(markedText, markedFill) >= 4.5,
                   "the marked zone at " + contrast(markedText, markedFill).toFixed(2) + ":1")
            keyClick(Qt.Key_Return)
            tryVerify(() => !picker.popup.visible)
            compare(model.timeZoneID, marked)
            // Closed, a letter chooses at once.
            keyClick(Qt.Key_E)
            verify(model.timeZoneID.startsWith("E"), model.timeZoneID)
        }

        // Hovers `at` (in root's coordinates) and returns the one tooltip
        // that opens, after the pointer has left any earlier one.
        function detailsAt(at) {
            mouseMove(root, root.width / 2, 1)
            tryVerify(() => shownTips().length === 0, 3000)
            mouseMove(root, at.x, at.y)
            tryVerify(() => shownTips().length === 1, 3000)
            const tip = shownTips()[0]
            verify(tip.text.startsWith("Sent: "), tip.text)
            return tip.item
        }
        // Just below the pointer and across it, or just above it where the
        // window leaves no room below; inside the window either way.
        function verifyAtThePointer(tip, at, what) {
            const box = tip.mapToItem(root, 0, 0)
            const where = what + ": tip at " + box.x + "," + box.y + " " + tip.width + "x" + tip.height
                        + ", pointer at " + at.x + "," + at.y
            verify(box.x >= 0 && box.x + tip.width <= root.width && box.y >= 0 && box.y + tip.height <= root.height,
                   "inside the window, " + where)
            verify(box.x <= at.x && at.x <= box.x + tip.width, "across the pointer, " + where)
            if (at.y + 20 + tip.height <= root.height - 6)
                verify(box.y >= at.y && box.y - at.y <= 24, "just below the pointer, " + where)
            else
                verify(box.y + tip.height <= at.y && at.y - (box.y + tip.height) <= 8, "just above the pointer, " + where)
        }

        function test_messageDetailsOpenAtThePointerOverWideAndTallBubbles() {
            // A wide own bubble (the long link), near the window's right edge.
            const t = loadedThread("chat900")
            t.list.positionViewAtIndex(7, ListView.Center)
            wait(50)
            const link = named(t.list.itemAtIndex(7), "bubble")
            verify(link.width > 400, link.width)
            for (const fromRight of [10, 150, link.width - 10]) {
                const at = link.mapToItem(root, link.width - fromRight, link.height / 2)
                verifyAtThePointer(detailsAt(at), at, "wide bubble, " + fromRight + " from its right")
            }
            t.view.visible = false

            // A long text: its pieces, in the middle of the pane and at its bottom.
            const thread = ThreadFixtures.longMessageThread(30000)
            const view = createTemporaryObject(threadComponent, root, { thread: thread })
            thread.loadMore()
            tryVerify(() => thread.loadedCount === 3 && !thread.isLoading, 20000)
            const list = findChild(view, "threadList")
            tryVerify(() => list.atYEnd, 5000)
            // The pane reaching past the window's bottom, the long bubble's
            // pieces across that edge.
            view.y = 250
            wait(50)
            for (const y of [root.height / 2, root.height - 6]) {
                let piece = null
                for (let row = 1; row < list.count - 1 && !piece; ++row) {
                    const bubble = named(list.itemAtIndex(row), "bubble")
                    if (!bubble) continue
                    const top = bubble.mapToItem(root, 0, 0).y
                    if (top <= y && y < top + bubble.height) piece = bubble
                }
                verify(piece, "a piece of the long bubble at " + y)
                const at = Qt.point(piece.mapToItem(root, piece.width - 20, 0).x, y)
                verifyAtThePointer(detailsAt(at), at, "long bubble at " + y)
            }
        }

        function contrast(a, b) {
            const luminance = c => {
                const [r, g, bl] = [c.r, c.g, c.b].map(v => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4))
                return 0.2126 * r + 0.7152 * g + 0.0722 * bl
            }
            const [x, y] = [luminance(a), luminance(b)]
            return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05)
        }

        function test_theTimeZoneListStaysInsideTheSheetAndShowsThatItScrolls() {
            for (const dark of [false, true]) {
                Appearance.dark = dark
                openSheet()
                sheet.exportModel.timeZoneID = "America/New_York"
                // The picker at the bottom of the options column, just above the footer.
                const options = named(sheet.contentItem, "optionsScroller").contentItem
                options.contentY = options.contentHeight - options.height
                wait(50)
                mouseMove(root, 1, 1)
                const picker = named(sheet.contentItem, "timeZonePicker")
                picker.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
                tryVerify(() => picker.popup.opened)
                wait(50)
                const popup = picker.popup
                const box = popup.contentItem.parent.mapToItem(root, 0, 0)
                const what = (dark ? "dark" : "light") + ": list at " + box.y + " to " + (box.y + popup.height)
                           + ", sheet at " + sheet.y + " to " + (sheet.y + sheet.height)
                verify(box.x >= sheet.x && box.x + popup.width <= sheet.x + sheet.width, what)
                verify(box.y >= sheet.y && box.y + popup.height <= sheet.y + sheet.height, what)

                // Opened at the chosen zone, with zones above it: the bar shows
                // where the list stands, plainly.
                const bar = findChild(popup.contentItem, "popUpListScrollBar")
                verify(bar && bar.visible && bar.size < 1 && bar.position > 0, bar ? bar.size + " " + bar.position : "none")
                const image = grabImage(root)
                const x = Math.round(bar.mapToItem(root, bar.width / 2, 0).x)
                const handle = bar.contentItem.mapToItem(root, 0, 0)
                verify(bar.contentItem.height >= 20, "a handle of " + bar.contentItem.height)
                // Beside the handle, off the marked entry.
                const marked = popup.contentItem.currentItem.mapToItem(root, 0, 0)
                const barTop = bar.mapToItem(root, 0, 0).y
                const track = [barTop + 3, barTop + bar.height - 3, barTop + bar.height / 2].find(y =>
                    (y < handle.y - 2 || y > handle.y + bar.contentItem.height + 2)
                    && (y < marked.y || y > marked.y + popup.contentItem.currentItem.height))
                const ratio = contrast(image.pixel(x, Math.round(handle.y + bar.contentItem.height / 2)),
                                       image.pixel(x, Math.round(track)))
                verify(ratio >= 3, what + ": the scroll bar at " + ratio.toFixed(2) + ":1")
                keyClick(Qt.Key_Escape)
                tryVerify(() => !popup.visible)
                cleanup()
            }
        }

        function test_messageDetailsOpenAtThePointerAloneAndInsideTheWindow() {
            const t = loadedThread("chat900")
            t.list.positionViewAtIndex(5, ListView.Center)
            wait(50)
            const own = findByText(t.list.itemAtIndex(5), "Count me in. Leaving around nine?")
            const bubble = own.parent
            mouseMove(bubble, bubble.width - 8, bubble.height / 2)
            tryVerify(() => shownTips().length === 1, 3000)
            const tip = shownTips()[0]
            verify(tip.text.startsWith("Sent: "), tip.text)
            const pointer = bubble.mapToItem(root, bubble.width - 8, bubble.height / 2)
            const box = tip.item.mapToItem(root, 0, 0)
            verify(box.x >= 0 && box.x + tip.item.width <= root.width, "inside the window: " + box.x)
            verify(box.y >= pointer.y && box.y - pointer.y < 40, "just below the pointer: " + box.y + " " + pointer.y)
            verify(tip.item.width <= 380, tip.item.width)

            // Over the reaction capsule only the reaction's own tooltip.
            const heart = findByText(t.list.itemAtIndex(5), "\u2764\uFE0F")
            verify(heart)
            mouseMove(heart, heart.width / 2, heart.height / 2)
            tryVerify(() => shownTips().length === 1 && !shownTips()[0].text.startsWith("Sent: "), 3000,
                      JSON.stringify(shownTips().map(t => t.text)))

            // Beside someone else's bubble, in the row's empty part: none.
            const theirs = findByText(t.list.itemAtIndex(6), "Nine works. I'll drive.")
            const beside = theirs.mapToItem(root, theirs.width + 200, theirs.height / 2)
            mouseMove(root, beside.x, beside.y)
            wait(900)
            compare(shownTips().length, 0)
        }
    }
}
