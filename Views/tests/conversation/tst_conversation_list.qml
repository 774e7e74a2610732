import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Testing
import Quorvance.Ui

// The conversation list over the thread fixture backup, opened with the real
// core: five conversations, newest first: Dan Brooks, Weekend plans, Ann
// Archer, Mom (one message), bob@example.com (two).
Item {
    id: root
    width: 340
    height: 700

    Component {
        id: listView
        ConversationListView {
            width: parent.width
            height: parent.height
        }
    }

    TestCase {
        name: "ConversationList"
        when: windowShown

        function openView(withoutConversations) {
            const session = ThreadFixtures.session(withoutConversations)
            const view = createTemporaryObject(listView, root, { session: session })
            session.openWithoutPassword()
            tryCompare(session, "state", SessionModel.Open, 20000)
            return view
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
        function selectedTitle(view) {
            const rows = view.session.filteredConversations
            const row = rows.selectedRow()
            const list = findChild(view, "conversationList")
            return row < 0 ? "" : list.itemAtIndex(row).title
        }

        function test_arrowsMoveOverTheListedConversations() {
            const view = openView(false)
            const list = findChild(view, "conversationList")
            tryCompare(list, "count", 5)
            // The first conversation is selected on a later turn.
            tryCompare(view.session.filteredConversations, "count", 5)
            tryVerify(() => view.session.filteredConversations.selectedRow() === 0)

            mouseClick(list.itemAtIndex(1))
            compare(selectedTitle(view), "Weekend plans")
            keyClick(Qt.Key_Down)
            compare(selectedTitle(view), "Ann Archer")
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Up)
            compare(selectedTitle(view), "Dan Brooks")
            verify(view.session.moveSelection(-1), "the first row keeps the selection and takes the key")
            compare(selectedTitle(view), "Dan Brooks")
            for (let i = 0; i < 6; ++i) view.session.moveSelection(1)
            compare(selectedTitle(view), "bob@example.com")

            // The selected conversation hidden by the search: the first listed.
            view.session.searchText = "+1555000"
            tryCompare(list, "count", 4)
            verify(view.session.moveSelection(1))
            compare(selectedTitle(view), "Dan Brooks")
            view.session.searchText = "nobody at all"
            tryCompare(list, "count", 0)
            verify(!view.session.moveSelection(1), "nothing listed: the key goes on")
        }

        function test_overlaysFooterAndCounts() {
            const view = openView(false)
            const list = findChild(view, "conversationList")
            tryCompare(list, "count", 5)
            const count = findChild(view, "conversationCount")
            compare(count.text, "5 conversations")
            verify(findByText(view, "Ann's iPhone"), view.session.summaryDeviceName)
            verify(!findChild(view, "noMessages").visible)
            verify(!findChild(view, "noResults").visible)
            // The rows are made when the list is next laid out, after its count.
            tryVerify(() => findByText(list, "1 message"), 5000, "Mom's one message")
            verify(findByText(list, "2 messages"), "bob's two")
            verify(findByText(list, "450 messages"))

            view.session.searchText = "zzz"
            tryCompare(list, "count", 0)
            const noResults = findChild(view, "noResults")
            tryVerify(() => noResults.visible, 2000, "" + noResults + " " + view.session.conversationCount + " " + list.count + " " + noResults.width + " " + noResults.parent)
            verify(!findChild(view, "noMessages").visible)
            compare(count.text, "5 conversations", "the footer counts every conversation")
            view.session.searchText = " \t"
            tryCompare(list, "count", 5)
            tryVerify(() => !findChild(view, "noResults").visible)

            const empty = openView(true)
            empty.session.searchText = "zzz"
            tryVerify(() => findChild(empty, "noMessages").visible)
            verify(!findChild(empty, "noResults").visible)
            compare(findChild(empty, "conversationCount").text, "0 conversations")
        }
    }
}
