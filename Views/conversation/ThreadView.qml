import QtQuick
import QtQuick.Controls
import Quorvance.Models
import Quorvance.Ui

// The selected conversation's thread: the top bar, then one scrolling column
// of the header card, the pager for older messages, and the messages with
// their day headers, oldest at the top. The thread shows its newest end when
// its first page arrives (or at once when the thread was already loaded);
// an older page goes in above without moving what is shown, and the message
// that was the oldest is then brought to the top. Once the thread has the
// keyboard (Tab, or a click in it) the arrow keys, Page Up and Page Down,
// Home and End scroll it; text selected in a bubble copies with the Copy
// shortcut.
Rectangle {
    id: view

    required property ThreadModel thread
    // Set once the thread has been shown at its newest message.
    property bool didInitialScroll: false
    // Set when the reader scrolls or asks for earlier messages: from then on
    // the thread stays where the reader put it.
    property bool readerScrolled: false

    // The Export command: the window shows the export sheet for the thread.
    signal exportRequested(ThreadModel thread)

    color: Colors.window

    // A click anywhere in the thread, a bubble's text included, gives it the keyboard.
    function takeFocusFromClick() { threadKeys.forceActiveFocus(Qt.MouseFocusReason) }

    // The bubble text with the newest selection; selecting in another bubble
    // clears the one before.
    property TextEdit selectionSource: null
    function textSelected(edit: TextEdit) {
        if (selectionSource && selectionSource !== edit) selectionSource.deselect()
        selectionSource = edit
    }

    // The list's width and its column of messages, for the list's header and rows.
    readonly property real listWidth: list.width
    readonly property real columnX: list.columnX
    readonly property real columnWidth: list.columnWidth

    // The pager reached with Tab while older messages are out of view: shown.
    function revealPager() {
        readerScrolled = true
        list.positionViewAtBeginning()
    }

    // The scrolling keys; false for any other key.
    function scrollByKey(event) {
        const line = 40
        const page = Math.max(line, list.height - line)
        // Home and End with or without Ctrl: the oldest loaded message, the newest.
        if (event.key === Qt.Key_Home) {
            readerScrolled = true
            list.positionViewAtBeginning()
            list.contentY = list.originY - list.topMargin
            return true
        }
        if (event.key === Qt.Key_End) {
            readerScrolled = true
            list.showEnd()
            return true
        }
        const top = list.originY - list.topMargin
        const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height)
        const steps = { [Qt.Key_Up]: -line, [Qt.Key_Down]: line, [Qt.Key_PageUp]: -page, [Qt.Key_PageDown]: page }
        const step = steps[event.key]
        if (step === undefined || (event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier) return false
        readerScrolled = true
        list.contentY = Math.max(top, Math.min(bottom, list.contentY + step))
        return true
    }

    // (The marks on the calls of Qt.callLater: this Qt's type descriptions
    // give it as a property, not the method it is.)
    function scrollToNewest() {
        if (didInitialScroll || list.count === 0) return
        didInitialScroll = true
        readerScrolled = false
        list.showEnd()
        Qt.callLater(keepNewestInView) // qmllint disable type
    }

    // Rows measure themselves as they are made and pictures take their size
    // as they arrive: until the reader scrolls, the newest message stays in view.
    function keepNewestInView() {
        if (didInitialScroll && !readerScrolled && !list.atYEnd) list.showEnd()
    }

    onThreadChanged: {
        didInitialScroll = false
        Qt.callLater(scrollToNewest) // qmllint disable type
    }
    Component.onCompleted: scrollToNewest()
    // A view going away keeps nothing in view (a pending call may still come).
    Component.onDestruction: didInitialScroll = false

    Connections {
        target: view.thread
        function onEarlierPageArrived(row) { list.positionViewAtIndex(row, ListView.Beginning) }
    }

    ThreadBar {
        id: bar
        width: parent.width
        thread: view.thread
        onExportRequested: view.exportRequested(view.thread)
    }

    // The thread's keyboard stop (a list view would hand the keyboard on to a
    // row): the scrolling keys act here.
    Item {
        id: threadKeys
        objectName: "threadKeys"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        activeFocusOnTab: true
        Keys.onPressed: (event) => { event.accepted = view.scrollByKey(event) }
    }

    ListView {
        id: list
        objectName: "threadList"
        anchors.fill: threadKeys
        clip: true
        // Only once the pane has its size: laid out in no space, every row
        // of a long thread would be made at once.
        model: width > 0 && height > 0 ? view.thread.rows : null
        topMargin: 10
        bottomMargin: 22
        keyNavigationEnabled: false
        TapHandler { onPressedChanged: if (pressed) view.takeFocusFromClick() }
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            onPressedChanged: if (pressed) view.readerScrolled = true
        }
        onCountChanged: view.scrollToNewest()
        onContentHeightChanged: Qt.callLater(view.keepNewestInView) // qmllint disable type
        onMovementStarted: view.readerScrolled = true

        readonly property real columnWidth: Math.max(0, Math.min(820, width - 44))

        // The newest message at the bottom, with the margin below it.
        function showEnd() {
            positionViewAtEnd()
            contentY = Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
        }
        readonly property real columnX: (width - columnWidth) / 2

        header: Item {
            id: head
            // The linter does not follow ids out of a component: the pane
            // reached once, through a typed property.
            readonly property ThreadView owner: view // qmllint disable unqualified
            width: owner.listWidth
            height: headerColumn.implicitHeight
            Column {
                id: headerColumn
                x: head.owner.columnX
                width: head.owner.columnWidth
                ThreadHeader {
                    width: parent.width
                    thread: head.owner.thread
                }
                Item { width: 1; height: 10 }
                Item {
                    visible: head.owner.thread.hasEarlier
                    width: parent.width
                    height: visible ? pager.implicitHeight + 20 : 0
                    PillButton {
                        id: pager
                        objectName: "pager"
                        anchors.centerIn: parent
                        kind: PillButton.Standard
                        compact: true
                        text: head.owner.thread.isLoading ? qsTr("Loading\u2026") : qsTr("Load Earlier Messages")
                        onVisualFocusChanged: if (visualFocus) head.owner.revealPager()
                        enabled: !head.owner.thread.isLoading
                        onClicked: {
                            head.owner.readerScrolled = true
                            head.owner.thread.loadEarlier()
                        }
                    }
                }
            }
        }

        delegate: Item {
            id: entry
            required property var model
            required property int index
            // The linter does not follow ids out of a component: the pane
            // reached once, through a typed property.
            readonly property ThreadView owner: view // qmllint disable unqualified
            width: owner.listWidth
            height: entryColumn.implicitHeight
            // Later rows draw over earlier ones: a reaction hangs into the row above.
            z: index
            Column {
                id: entryColumn
                x: entry.owner.columnX
                width: entry.owner.columnWidth
                DayHeader {
                    width: parent.width
                    label: entry.model.isFirstPiece && entry.model.showsDayHeader ? entry.model.dayLabel : ""
                }
                MessageRow {
                    width: parent.width
                    entry: entry.model
                    thread: entry.owner.thread
                    onBubblePressed: entry.owner.takeFocusFromClick()
                    onTextSelected: (edit) => entry.owner.textSelected(edit)
                }
            }
        }
    }

    Item {
        anchors.fill: threadKeys
        z: 2
        FocusRing {
            inside: true
            showing: threadKeys.KeyboardFocus.visible
        }
    }

    Shortcut {
        // The linter of this Qt does not see the StandardKey enumeration.
        sequences: [StandardKey.Copy] // qmllint disable unqualified
        enabled: threadKeys.activeFocus && view.selectionSource !== null
        onActivated: view.selectionSource.copy()
    }

    MiniSpinner {
        objectName: "threadLoadingSpinner"
        anchors.centerIn: list
        width: 20
        height: 20
        color: Colors.secondaryText
        visible: view.thread.loadedCount === 0 && view.thread.isLoading
    }

    UnavailableView {
        anchors.centerIn: list
        visible: view.thread.hasError
        symbol: "exclamationmark.triangle"
        title: qsTr("Couldn't Load Messages")
        description: view.thread.error
    }
}
