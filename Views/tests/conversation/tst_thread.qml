import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Testing
import Quorvance.Ui

// The thread pane over the thread fixture backup, read with the real core.
Item {
    id: root
    width: 900
    height: 700

    Component {
        id: threadView
        ThreadView {
            width: parent.width
            height: parent.height
        }
    }

    TestCase {
        name: "Thread"
        when: windowShown

        function makeView(thread) {
            const view = createTemporaryObject(threadView, root, { thread: thread })
            verify(view)
            return view
        }
        function listOf(view) { return findChild(view, "threadList") }
        function loadPage(thread, count) {
            thread.loadMore()
            tryCompare(thread, "loadedCount", count, 20000)
            tryCompare(thread, "isLoading", false)
        }
        // The delegate of `row` when it is made, else null.
        function entryAt(list, row) { return list.itemAtIndex(row) }
        // The delegate of `row`, once made (under load, a moment after the list moved).
        function madeAt(list, row) {
            tryVerify(() => list.itemAtIndex(row) !== null, 5000, "row " + row + " is made")
            return list.itemAtIndex(row)
        }
        function shown(list, item) {
            const top = item.mapToItem(list, 0, 0).y
            return top < list.height && top + item.height > 0
        }
        function findByText(item, text) {
            if (!item.visible) return null
            if (item.text === text) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findByText(item.children[i], text)
                if (found) return found
            }
            return null
        }

        function test_firstPageShowsTheNewestMessageAlsoForALoadedThread() {
            const thread = ThreadFixtures.thread("+15550001")
            const view = makeView(thread)
            const list = listOf(view)
            loadPage(thread, 200)
            tryVerify(() => list.atYEnd, 5000)
            tryVerify(() => entryAt(list, 199) && shown(list, entryAt(list, 199)))
            const older = entryAt(list, 150)
            verify(!older || !shown(list, older))

            // The thread was loaded before this view was made.
            const again = makeView(thread)
            const againList = listOf(again)
            tryVerify(() => againList.atYEnd, 5000)
            tryVerify(() => entryAt(againList, 199) && shown(againList, entryAt(againList, 199)))
        }

        function test_loadEarlierKeepsTheOldestMessageInViewAndTheQuoteResolves() {
            const thread = ThreadFixtures.thread("+15550001")
            const view = makeView(thread)
            const list = listOf(view)
            loadPage(thread, 200)
            tryVerify(() => list.atYEnd, 5000)
            // The newest replies to "message 0", not loaded yet.
            const newest = madeAt(list, 199)
            verify(findByText(newest, "An earlier message"))
            verify(findByText(newest, "Reply"))

            view.readerScrolled = true  // as a reader scrolling would
            list.positionViewAtBeginning()
            const pager = findChild(list, "pager")
            tryVerify(() => pager && pager.visible)
            compare(pager.text, "Load Earlier Messages")
            mouseClick(pager)
            compare(pager.text, "Loading\u2026")
            verify(!pager.enabled)
            tryCompare(thread, "loadedCount", 400, 20000)
            // The message that was the oldest is at the top, the new page above it.
            tryVerify(() => entryAt(list, 200) && Math.abs(entryAt(list, 200).mapToItem(list, 0, 0).y) < 2, 5000)
            compare(list.itemAtIndex(200).model.text, "message 250")
            verify(!list.atYEnd)

            loadPage(thread, 450)
            list.positionViewAtEnd()
            tryVerify(() => entryAt(list, 449) && findByText(entryAt(list, 449), "message 0"), 5000)
            verify(findByText(entryAt(list, 449), "Replying to Ann Archer"))
            tryVerify(() => !findChild(list, "pager").visible)
        }

        function test_aLongMessageIsOneBubbleMadeOfPiecesEachMadeInView() {
            const length = 30000
            const thread = ThreadFixtures.longMessageThread(length)
            const view = makeView(thread)
            const list = listOf(view)
            loadPage(thread, 3)
            tryVerify(() => list.atYEnd, 5000)
            // The short message, the long one's pieces, the short reply.
            const rows = list.count
            verify(rows > 10, "" + rows)
            verify(!entryAt(list, 1), "the first pieces are not made while out of view")

            let shown = ""
            let previous = null
            view.readerScrolled = true  // as a reader scrolling would
            for (let row = 1; row < rows - 1; ++row) {
                list.positionViewAtIndex(row, ListView.Contain)
                tryVerify(() => entryAt(list, row))
                const entry = entryAt(list, row)
                const first = row === 1, last = row === rows - 2
                compare(entry.model.isFirstPiece, first)
                compare(entry.model.isLastPiece, last)
                const text = findChild(entry, "bubbleText")
                compare(text.text, entry.model.pieceText)
                verify(text.selectByMouse)
                compare(findChild(entry, "bubble").width, Math.min(520, list.columnWidth))
                compare(findChild(entry, "messageFooter").visible, last)
                // The pieces follow one another without a gap.
                const other = previous !== null ? entryAt(list, row - 1) : null
                if (other)
                    compare(entry.mapToItem(list, 0, 0).y, other.mapToItem(list, 0, other.height).y)
                shown += (row > 1 ? "\n" : "") + text.text
                previous = entry
            }
            compare(shown, ThreadFixtures.longText(length))

            // A piece's text selects as a whole.
            const piece = findChild(entryAt(list, rows - 2), "bubbleText")
            piece.selectAll()
            compare(piece.selectedText, piece.text)
        }

        function test_bubblesAndTextsOfAGroup() {
            const thread = ThreadFixtures.thread("chat900")
            const view = makeView(thread)
            const list = listOf(view)
            loadPage(thread, 13)
            tryVerify(() => list.atYEnd, 5000)
            view.readerScrolled = true  // as a reader scrolling would
            list.positionViewAtBeginning()
            wait(50)
            // Rows: 0 last year, 1 system line, ... 10 the HTML-looking text, 11 and 12 own by SMS.
            const html = "<b>bold?</b> <img src=\"http://127.0.0.1:9/p.png\"> stays text"
            list.positionViewAtIndex(10, ListView.Center)
            const htmlRow = madeAt(list, 10)
            const body = findByText(htmlRow, html)
            verify(body, "the text is shown as written")
            compare(body.textFormat, Text.PlainText, "" + body)
            const system = findByText(entryAt(list, 1) || list, "Weekend plans")
            verify(system)

            // Own SMS: green; own iMessage: blue; others: the incoming grey.
            // Each bubble is found once its row is made (under load the list may
            // lay its rows out again after moving), then the window is grabbed.
            const textAt = (row, text) => {
                const item = findByText(madeAt(list, row), text)
                verify(item, "row " + row + " shows " + text)
                return item
            }
            const colourLeftOf = (image, item) => {
                const point = item.mapToItem(root, -6, item.height / 2)
                return image.pixel(point.x, point.y)
            }
            list.positionViewAtIndex(12, ListView.End)
            madeAt(list, 12)
            wait(50)
            const smsText = textAt(12, "Packing list sent to everyone by SMS.")
            const sms = colourLeftOf(grabImage(root), smsText)
            verify(sms.g > sms.r + 0.25 && sms.g > sms.b, "green: " + sms)
            list.positionViewAtIndex(5, ListView.Center)
            madeAt(list, 5)
            madeAt(list, 6)
            wait(50)
            const own = textAt(5, "Count me in. Leaving around nine?")
            const theirs = textAt(6, "Nine works. I'll drive.")
            const image2 = grabImage(root)
            const blue = colourLeftOf(image2, own)
            verify(blue.b > blue.r + 0.25, "blue: " + blue)
            const grey = colourLeftOf(image2, theirs)
            verify(Math.abs(grey.r - grey.b) < 0.05 && grey.r > 0.7, "grey: " + grey)
        }

        function test_aFailedReadShowsItsTextAndNoSpinner() {
            const thread = ThreadFixtures.failingThread("The backup could not be read.")
            const view = makeView(thread)
            thread.loadMore()
            tryCompare(thread, "hasError", true, 5000)
            const description = findChild(view, "unavailableDescription")
            verify(description.visible)
            compare(description.text, "The backup could not be read.")
            compare(findChild(view, "unavailableTitle").text, "Couldn't Load Messages")
        }
    }
}
