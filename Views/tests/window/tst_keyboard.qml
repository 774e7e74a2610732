import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quorvance.Models
import Quorvance.Testing
import Quorvance.Ui

// The window from the keyboard: the Tab order of the columns and of the
// export sheet, the list's focus after a click, the thread's scrolling keys,
// the password prompt and the alert of a folder that is not a backup.
Item {
    id: root
    width: 1280
    height: 800

    Action { id: openCommand }
    Component { id: fixtureComponent; AppFixture {} }
    Component {
        id: contentComponent
        ContentView {
            width: parent.width
            height: parent.height
        }
    }
    Component {
        id: threadComponent
        ThreadView {
            width: 900
            height: 700
        }
    }
    Component { id: dialogComponent; OpenBackupDialog { anchors.fill: parent } }
    Component { id: exportFixtureComponent; ExportFixture {} }
    Component { id: sheetComponent; ExportSheet {} }

    TestCase {
        name: "Keyboard"
        when: windowShown

        function focused() {
            const item = root.Window.activeFocusItem
            return item ? item.objectName : "(none)"
        }
        // The object names that Tab (or Shift+Tab) reaches, one per press.
        function tabs(count, backwards) {
            const reached = []
            for (let i = 0; i < count; ++i) {
                keyClick(Qt.Key_Tab, backwards ? Qt.ShiftModifier : Qt.NoModifier)
                reached.push(focused())
            }
            return reached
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

        function openWindow() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const path = fixture.makeBackup("plain", "phone")
            const view = createTemporaryObject(contentComponent, root, { appModel: fixture.appModel,
                                                                        openAction: openCommand })
            fixture.appModel.selectBackup(path)
            tryCompare(fixture.appModel.selectedSession, "state", SessionModel.Open, 20000)
            tryVerify(() => fixture.appModel.selectedSession.thread !== null)
            const thread = fixture.appModel.selectedSession.thread
            tryVerify(() => thread.loadedCount > 0 && !thread.isLoading, 20000)
            tryVerify(() => rowOf(view, "threadExportButton") !== null)
            return { fixture: fixture, view: view, path: path, thread: thread }
        }

        function test_tabGoesThroughTheColumnsInReadingOrderAndBack() {
            const w = openWindow()
            mouseClick(rowOf(w.view, "backupRow", w.path))
            compare(focused(), "sidebarKeys")
            // The pager, inside the thread, while older messages remain.
            const order = ["groupAction", "openBackupButton", "searchInput", "conversationKeys",
                           "threadExportButton", "threadKeys"].concat(w.thread.hasEarlier ? ["pager"] : [])
                          .concat(["sidebarKeys"])
            compare(tabs(order.length), order)
            const back = order.slice(0, -1).reverse().concat(["sidebarKeys"])
            compare(tabs(back.length, true), back)
        }

        // The focus rings on screen, each with the item it is drawn for.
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
        function within(item, ancestor) {
            for (let node = item; node; node = node.parent) if (node === ancestor) return true
            return false
        }

        function test_theRingShowsWhereTheKeyboardIsAfterTabAndOnTextFields() {
            const w = openWindow()
            mouseClick(rowOf(w.view, "backupRow", w.path))
            compare(shownRings(w.view).length, 0, "a click shows no ring")
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            keyClick(Qt.Key_Tab)
            compare(focused(), "sidebarKeys")
            let rings = shownRings(w.view)
            compare(rings.length, 1)
            verify(within(rings[0], rowOf(w.view, "backupRow", w.path)), "on the selected row")
            compare(rings[0].border.color, Colors.focusRing)
            for (const name of ["groupAction", "openBackupButton", "searchInput", "conversationKeys",
                                "threadExportButton", "threadKeys"]) {
                keyClick(Qt.Key_Tab)
                compare(focused(), name)
                rings = shownRings(w.view)
                compare(rings.length, 1, name)
                const owner = name === "conversationKeys" ? rowOf(w.view, "conversationList")
                            : name === "searchInput" ? rowOf(w.view, "conversationSearch")
                            : root.Window.activeFocusItem.parent
                verify(within(rings[0], owner) || within(rings[0], root.Window.activeFocusItem), name)
            }
            // A text field shows it however it got the keyboard.
            mouseClick(rowOf(w.view, "searchInput"))
            compare(focused(), "searchInput")
            compare(shownRings(w.view).length, 1)
            mouseClick(rowOf(w.view, "threadExportButton").parent, 5, 5)
            const list = rowOf(w.view, "conversationList")
            mouseClick(list.itemAtIndex(0))
            compare(shownRings(w.view).length, 0, "nor after a click on a conversation")
        }

        // A list with no row selected (none chosen yet, or the chosen one
        // searched away) shows the ring round its edge while Tab is on it;
        // once a row is selected the ring is on the row.
        function test_aListWithNothingSelectedShowsTheRingRoundItsEdge() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const path = fixture.makeBackup("plain", "phone")
            const view = createTemporaryObject(contentComponent, root, { appModel: fixture.appModel,
                                                                        openAction: openCommand })
            tryVerify(() => rowOf(view, "backupRow", path) !== null)
            for (let i = 0; i < 6 && focused() !== "sidebarKeys"; ++i) keyClick(Qt.Key_Tab)
            compare(focused(), "sidebarKeys")
            let rings = shownRings(view)
            compare(rings.length, 1)
            verify(within(rings[0], rowOf(view, "sidebarListEdge")), "round the list")
            verify(rings[0].inside && rings[0].width > 100 && rings[0].height > 100)
            keyClick(Qt.Key_Down)
            tryVerify(() => fixture.appModel.selectedSession !== null)
            rings = shownRings(view)
            compare(rings.length, 1)
            verify(within(rings[0], rowOf(view, "backupRow", path)), "on the row the arrow selected")

            const session = fixture.appModel.selectedSession
            tryCompare(session, "state", SessionModel.Open, 20000)
            tryVerify(() => session.selectedConversationIdText !== "")
            session.searchText = "no conversation is called this"
            while (focused() !== "conversationKeys") keyClick(Qt.Key_Tab)
            tryVerify(() => shownRings(view).length === 1, 1000, String(shownRings(view).map(ring => ring.parent + " " + ring.parent.objectName)))
            rings = shownRings(view)
            compare(rings[0].parent, root.Window.activeFocusItem, "round the list")
            verify(rings[0].inside)
            session.searchText = ""
            tryVerify(() => shownRings(view).length === 1)
            rings = shownRings(view)
            verify(within(rings[0], rowOf(view, "conversationList")), "back on the selected row")
        }

        function test_tabGoesThroughTheExportSheetInReadingOrderAndShowsEachControl() {
            FakePlatform.clear()
            const fixture = createTemporaryObject(exportFixtureComponent, root)
            const model = fixture.model
            model.period = ExportPeriod.Range
            model.exhibitEnabled = true
            model.exhibitLabel = "A"
            model.matter = ""
            const sheet = createTemporaryObject(sheetComponent, root, { exportModel: model })
            tryVerify(() => sheet.opened)
            const scroller = rowOf(sheet.contentItem, "optionsScroller")
            const order = ["segment_all", "segment_range", "fromField", "throughField",
                           "segment_bates", "segment_pages", "segment_none", "batesPrefixField", "batesStartField",
                           "digitsStepper", "exhibitSwitch", "exhibitLabelField", "affidavitField",
                           "matterField", "preparedByField", "segment_letter", "segment_a4", "timeZonePicker",
                           "attachmentsSwitch", "cancelButton", "exportButton"]
            // Each control the keyboard reaches is scrolled into the options' view, ring included.
            const inView = () => {
                const item = root.Window.activeFocusItem
                if (!within(item, scroller)) return true
                const top = item.mapToItem(scroller, 0, 0).y
                return top >= 3 && top + item.height <= scroller.height - 3
            }
            const reached = []
            for (const name of order.concat(["segment_all"])) {
                keyClick(Qt.Key_Tab)
                reached.push(focused())
                tryVerify(inView, 1000, focused())
                const rings = shownRings(sheet.contentItem)
                verify(rings.length === 1 && within(rings[0], root.Window.activeFocusItem), focused() + " shows the ring")
            }
            compare(reached, order.concat(["segment_all"]))
            const back = order.slice().reverse()
            compare(tabs(back.length, true), back)

            // Letters typed after Tab go to the field it reached.
            while (focused() !== "matterField") keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_K)
            compare(model.matter, "k")

            // The finished face's controls show it too.
            fixture.run()
            fixture.finish({ folder: "/tmp/out/Ann Lee", pdfPath: "/tmp/out/Ann Lee/Ann Lee.pdf", pages: 1, messages: 1,
                             attachmentsIncluded: 0, attachmentsMissing: 0, pdfSha256: "ab".repeat(32), pdfA: true })
            tryCompare(sheet, "face", 2)
            const seen = []
            for (let i = 0; i < 6; ++i) {
                keyClick(Qt.Key_Tab)
                seen.push(focused())
                const rings = shownRings(sheet.contentItem)
                verify(rings.length === 1 && within(rings[0], root.Window.activeFocusItem), focused() + " shows the ring")
            }
            verify(seen.includes("copyHashButton"), seen)
            sheet.exportModel = null
        }

        function test_aClickOnAConversationGivesTheListTheKeys() {
            const w = openWindow()
            const list = rowOf(w.view, "conversationList")
            const session = w.fixture.appModel.selectedSession
            const search = rowOf(w.view, "searchInput")
            search.forceActiveFocus()
            tryVerify(() => list.itemAtIndex(1) !== null)
            mouseClick(list.itemAtIndex(1))
            compare(focused(), "conversationKeys")
            compare(session.filteredConversations.selectedRow(), 1)
            keyClick(Qt.Key_A)
            compare(session.searchText, "", "a letter after the click filters nothing")
            keyClick(Qt.Key_Down)
            compare(session.filteredConversations.selectedRow(), 1, "only one other conversation")
            keyClick(Qt.Key_Up)
            compare(session.filteredConversations.selectedRow(), 0)
        }

        function test_theThreadScrollsByItsKeys() {
            const thread = ThreadFixtures.thread("+15550001")
            const view = createTemporaryObject(threadComponent, root, { thread: thread })
            thread.loadMore()
            tryCompare(thread, "loadedCount", 200, 20000)
            const list = findChild(view, "threadList")
            tryVerify(() => list.atYEnd, 5000)
            wait(100)
            mouseClick(list, list.width / 2, list.height / 2)
            compare(focused(), "threadKeys")

            // A page keeps a little of the last one in view; an arrow moves a line.
            const moved = (key, modifiers) => {
                const before = list.contentY
                keyClick(key, modifiers)
                return list.contentY - before
            }
            // Showing the newest message once more after layout never undoes
            // the reader's first key, however soon it comes.
            view.didInitialScroll = false
            view.scrollToNewest()
            const page = moved(Qt.Key_PageUp)
            verify(page < -list.height * 0.7 && page >= -list.height, page)
            wait(50)
            verify(!list.atYEnd, "still where the key took it")
            moved(Qt.Key_PageUp)
            compare(moved(Qt.Key_PageDown), -page)
            const line = moved(Qt.Key_Up)
            verify(line <= -20 && line >= -60, line)
            compare(moved(Qt.Key_Down), -line)
            keyClick(Qt.Key_End)
            tryVerify(() => list.atYEnd)
            keyClick(Qt.Key_Home, Qt.ControlModifier)
            tryVerify(() => list.atYBeginning)
            keyClick(Qt.Key_End, Qt.ControlModifier)
            tryVerify(() => list.atYEnd)
            keyClick(Qt.Key_Home)
            tryVerify(() => list.atYBeginning)
        }

        function test_unlockTakesReturnAndEachBackupsPromptStartsEmpty() {
            const fixture = createTemporaryObject(fixtureComponent, root, { opener: "wrongPassword" })
            fixture.setBackups("app", [{ path: "/one", encrypted: true, deviceName: "One" },
                                       { path: "/two", encrypted: true, deviceName: "Two" }])
            const view = createTemporaryObject(contentComponent, root, { appModel: fixture.appModel,
                                                                        openAction: openCommand })
            fixture.appModel.selectBackup("/one")
            let field = rowOf(view, "passwordField")
            tryVerify(() => field && field.activeFocus)
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_E)
            compare(field.text, "se")

            fixture.appModel.selectBackup("/two")
            tryVerify(() => rowOf(view, "passwordField") !== null && rowOf(view, "passwordField").activeFocus)
            field = rowOf(view, "passwordField")
            compare(field.text, "", "the other backup's prompt starts empty")
            keyClick(Qt.Key_Return)
            compare(fixture.openCalls, 0)

            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Tab)
            compare(focused(), "unlockButton")
            keyClick(Qt.Key_Return)
            tryCompare(fixture, "openCalls", 1)
            compare(fixture.appModel.selectedSession.path, "/two")
        }

        function test_theAlertTakesReturnAndSpaceAsOk() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const flow = createTemporaryObject(dialogComponent, root, { appModel: fixture.appModel })
            const alert = findChild(flow, "notABackupAlert")
            for (const key of [Qt.Key_Return, Qt.Key_Enter, Qt.Key_Space]) {
                flow.chooseFolder(fixture.makeFolder("empty", ""))
                tryVerify(() => alert.visible && alert.message.length > 0)
                keyClick(key)
                tryCompare(alert, "visible", false)
            }
        }
    }
}
