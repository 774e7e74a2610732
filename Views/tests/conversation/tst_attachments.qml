import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Testing
import Quorvance.Ui

// Attachment chips and previews of Dan's conversation in the thread fixture:
// one attachment of each kind, read with the real core.
Item {
    id: root
    width: 900
    height: 800

    Component {
        id: threadView
        ThreadView {
            width: parent.width
            height: parent.height
        }
    }

    TestCase {
        name: "Attachments"
        when: windowShown

        property var thread: null
        property var view: null

        function init() {
            FakePlatform.clear()
            thread = ThreadFixtures.thread("+15550004")
            view = createTemporaryObject(threadView, root, { thread: thread })
            thread.loadMore()
            tryCompare(thread, "loadedCount", 12, 20000)
            // The first page has been shown at its newest end.
            tryVerify(() => view.didInitialScroll)
            wait(50)
        }
        function findByText(item, text) {
            if (item.text === text) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findByText(item.children[i], text)
                if (found) return found
            }
            return null
        }
        // The attachment view of the message at `row`, brought into view.
        function attachmentAt(row) {
            const list = findChild(view, "threadList")
            // As a reader scrolling there: the thread then stays put.
            view.readerScrolled = true
            list.positionViewAtIndex(row, ListView.Center)
            let found = null
            tryVerify(() => {
                const entry = list.itemAtIndex(row)
                found = entry ? findChild(entry, "attachmentView") : null
                return found !== null
            })
            return found
        }

        function test_chipsNameTheirFilesSizesAndTypes() {
            const table = [
                { row: 1, name: "report.pdf", symbol: "doc.richtext.fill", tint: "red" },
                { row: 4, name: "card.vcf", symbol: "person.crop.square.fill", tint: "graphite" },
                { row: 5, name: "memo.amr", symbol: "waveform", tint: "pink" },
                { row: 6, name: "archive.zip", symbol: "doc.zipper", tint: "blue" },
                { row: 7, name: "notes", symbol: "doc.fill", tint: "blue" },
            ]
            for (const entry of table) {
                const chip = attachmentAt(entry.row)
                compare(chip.width, 290, entry.name)
                verify(findByText(chip, entry.name), entry.name)
                const tile = findChild(chip, "chipTile")
                compare(tile.symbol, entry.symbol, entry.name)
                compare(tile.tint, entry.tint, entry.name)
                verify(chip.attachment.sizeLine.endsWith(entry.name === "notes" ? " \u00B7 File"
                                                         : " \u00B7 " + entry.name.split(".")[1].toUpperCase()))
            }
        }

        function test_aMissingFileIsMarkedBeforeAnyClick() {
            const chip = attachmentAt(0)  // clip.MOV, not in the backup
            tryVerify(() => findByText(chip, "Not in this backup \u2014 likely stored only in iCloud"), 10000)
            compare(findChild(chip, "chipTile").symbol, "icloud.slash.fill")
            compare(findChild(chip, "chipTile").tint, "orange")
            mouseClick(chip)
            wait(100)
            compare(FakePlatform.calls.length, 0)
        }

        function test_theNewestMessageStaysAtTheBottomWhilePicturesArrive() {
            const list = findChild(view, "threadList")
            const shows = (row) => {
                const entry = list.itemAtIndex(row)
                const picture = entry ? findChild(entry, "attachmentView") : null
                return picture !== null && picture.showsPicture
            }
            tryVerify(() => shows(2) && shows(3), 10000)
            tryVerify(() => list.atYEnd, 5000, "the newest message is at the bottom")
        }

        function test_picturesShowAndABombStaysAChip() {
            const photo = attachmentAt(3)
            tryVerify(() => photo.showsPicture, 10000)
            compare(photo.width, 340)
            compare(photo.height, 255)
            const heic = attachmentAt(2)
            tryVerify(() => heic.showsPicture, 10000)
            compare(heic.width, 340, "stored upright, shown turned")
            compare(heic.height, 227)

            const bomb = attachmentAt(9)
            tryVerify(() => bomb.attachment.url.toString() !== "", 10000)
            wait(300)
            verify(!bomb.showsPicture)
            compare(bomb.width, 290)
            verify(findByText(bomb, "bomb.png"))
        }

        function test_onlyViewerDocumentsOpenOthersAreShownInTheirFolder() {
            const pdf = attachmentAt(1)
            mouseClick(pdf)
            tryVerify(() => FakePlatform.calls.length === 1, 10000)
            const opened = String(FakePlatform.calls[0])
            verify(opened.startsWith("openFile:"), opened)
            verify(opened.endsWith("report.pdf"))

            const script = attachmentAt(10)
            mouseClick(script)
            tryVerify(() => FakePlatform.calls.length === 2, 10000)
            const scriptShown = String(FakePlatform.calls[1])
            verify(scriptShown.startsWith("reveal:"), scriptShown)

            const program = attachmentAt(11)  // a program named invoice.pdf
            mouseClick(program)
            tryVerify(() => FakePlatform.calls.length === 3, 10000)
            const programShown = String(FakePlatform.calls[2])
            verify(programShown.startsWith("reveal:"), programShown)
            verify(programShown.endsWith("invoice.pdf"))
        }
    }
}
