import QtQuick
import QtQuick.Controls
import Quorvance.Models
import Quorvance.Ui

// The middle column of an open backup: the search box, the conversations
// that match it, and a footer with the device, the number of conversations
// and whether the backup is encrypted. The arrow keys move the selection,
// from the list and from the search box; a click on a row gives the list the
// keyboard, so that letters typed next do not change the search. The search
// text and the selection belong to the session model.
Rectangle {
    id: view

    required property SessionModel session
    // The keyboard is in the column: the arrow keys act on the list.
    property bool focused: false

    color: Colors.window

    // For the list's rows: its width, whether it shows the focus ring, and a
    // click on a row, which gives the list the keyboard.
    readonly property real listWidth: list.width
    readonly property bool ringShown: listKeys.ringShown
    function takeFocusFromClick() { listKeys.forceActiveFocus(Qt.MouseFocusReason) }

    FocusScope {
        id: scope
        anchors.fill: parent
        focus: true
        onActiveFocusChanged: view.focused = activeFocus
        // A key the list has nothing to move over goes on to others.
        Keys.onUpPressed: (event) => { event.accepted = view.session.moveSelection(-1) }
        Keys.onDownPressed: (event) => { event.accepted = view.session.moveSelection(1) }

        SearchField {
            id: search
            objectName: "conversationSearch"
            x: 12
            y: 4
            width: parent.width - 24
            prompt: qsTr("Search conversations")
            // Two ways: typing writes the model, the model's text shows here.
            text: view.session.searchText
            onTextChanged: if (view.session.searchText !== text) view.session.searchText = text
            Connections {
                target: view.session
                function onSearchTextChanged() {
                    if (search.text !== view.session.searchText) search.text = view.session.searchText
                }
            }
        }

        // The list's keyboard stop (a list view would hand the keyboard on to
        // a row); its selected row shows the focus ring while Tab put it here,
        // scrolled into sight; with no listed row selected the list shows it
        // round its edge.
        Item {
            id: listKeys
            objectName: "conversationKeys"
            readonly property bool ringShown: KeyboardFocus.visible
            anchors.top: search.bottom
            anchors.topMargin: 10
            anchors.bottom: footer.visible ? footer.top : parent.bottom
            width: parent.width
            // Its ring over the list's rows.
            z: 1
            activeFocusOnTab: true
            onRingShownChanged: if (ringShown) list.reveal(view.session.filteredConversations.selectedRow())
            FocusRing {
                inside: true
                showing: listKeys.ringShown && !view.session.filteredConversations.hasSelectedRow
            }
        }

        ListView {
            id: list
            objectName: "conversationList"
            anchors.fill: listKeys
            clip: true
            spacing: 2
            bottomMargin: 10
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            model: width > 0 && height > 0 ? view.session.filteredConversations : null
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: rowItem
                required property int index
                required property string idText
                required property string title
                required property bool isGroup
                required property string service
                required property string serviceLabel
                required property double messageCount
                required property var lastMessageMs
                required property bool isSelected
                // The linter does not follow ids out of a delegate: the view
                // reached once, through a typed property.
                readonly property ConversationListView owner: view // qmllint disable unqualified
                width: owner.listWidth
                height: selectable.height

                SelectableRow {
                    id: selectable
                    x: 8
                    width: parent.width - 16
                    isSelected: rowItem.isSelected
                    showsFocus: rowItem.isSelected && rowItem.owner.ringShown
                    onActivated: {
                        rowItem.owner.takeFocusFromClick()
                        rowItem.owner.session.selectConversationAt(rowItem.index)
                    }
                    ConversationRow {
                        width: parent.width
                        title: rowItem.title
                        isGroup: rowItem.isGroup
                        service: rowItem.service
                        serviceLabel: rowItem.serviceLabel
                        messageCount: rowItem.messageCount
                        lastMessageMs: rowItem.lastMessageMs
                    }
                }
            }

            NumberAnimation {
                id: scrollAnimation
                target: list
                property: "contentY"
                duration: 150
                easing.type: Easing.OutQuad
            }
            // The newly selected row into view, moving only as far as needed.
            function reveal(row) {
                if (row < 0) return
                const from = contentY
                positionViewAtIndex(row, ListView.Contain)
                const to = contentY
                if (from === to) return
                contentY = from
                scrollAnimation.from = from
                scrollAnimation.to = to
                scrollAnimation.restart()
            }
        }

        Connections {
            target: view.session
            function onSelectedConversationIDChanged() {
                if (view.session.selectedConversationIdText.length > 0)
                    list.reveal(view.session.filteredConversations.selectedRow())
            }
        }

        UnavailableView {
            objectName: "noMessages"
            anchors.centerIn: list
            visible: view.session.conversationCount === 0
            symbol: "message"
            title: qsTr("No Messages")
            description: qsTr("This backup has no conversations.")
        }
        UnavailableView {
            objectName: "noResults"
            anchors.centerIn: list
            visible: view.session.conversationCount > 0 && list.count === 0
            symbol: "magnifyingglass"
            title: qsTr("No Results for \u201C%1\u201D").arg(view.session.searchText)
            description: qsTr("Check the spelling or try a new search.")
        }

        Rectangle {
            id: footer
            objectName: "conversationFooter"
            visible: view.session.hasSummary
            anchors.bottom: parent.bottom
            width: parent.width
            height: 32 + rule.height
            color: Colors.window
            Hairline {
                id: rule
                objectName: "footerRule"
                width: parent.width
            }
            Row {
                anchors.centerIn: parent
                anchors.verticalCenterOffset: rule.height / 2
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: view.session.summaryEncrypted ? "lock.fill" : "lock.open.fill"
                    size: 10
                    color: view.session.summaryEncrypted ? Qt.rgba(142 / 255, 147 / 255, 1, 1) : Colors.secondaryText
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.session.summaryDeviceName
                    size: 11
                    font.weight: Font.Medium
                    color: Colors.primaryText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u00B7"
                    font.pointSize: Design.points(11)
                    color: Colors.tertiaryText
                }
                Text {
                    objectName: "conversationCount"
                    anchors.verticalCenter: parent.verticalCenter
                    text: Format.conversations(view.session.conversationCount)
                    font.pointSize: Design.points(11)
                    color: Colors.secondaryText
                }
            }
        }
    }

    // One conversation of the list.
    component ConversationRow: Item {
        id: conversationRow
        property string title
        property bool isGroup
        property string service
        property string serviceLabel
        property double messageCount
        property var lastMessageMs
        implicitHeight: 38 + 4

        Avatar {
            id: avatar
            anchors.verticalCenter: parent.verticalCenter
            title: conversationRow.title
            isGroup: conversationRow.isGroup
            size: 38
        }
        Column {
            anchors.left: avatar.right
            anchors.leftMargin: 11
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Item {
                width: parent.width
                height: titleText.implicitHeight
                PlainText {
                    id: titleText
                    anchors.left: parent.left
                    anchors.right: timeText.left
                    anchors.rightMargin: 6
                    text: conversationRow.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    size: 13
                    font.weight: Font.DemiBold
                    color: Colors.primaryText
                }
                PlainText {
                    id: timeText
                    anchors.right: parent.right
                    anchors.baseline: titleText.baseline
                    text: Format.lastMessage(conversationRow.lastMessageMs)
                    size: 11
                    color: Colors.secondaryText
                }
            }
            Row {
                width: parent.width
                spacing: 5
                clip: true
                ServiceDot {
                    anchors.verticalCenter: parent.verticalCenter
                    service: conversationRow.service
                }
                Text {
                    objectName: "messageCountText"
                    text: Format.messages(conversationRow.messageCount)
                    font.pointSize: Design.points(11.5)
                    color: Colors.secondaryText
                }
                Text {
                    text: "\u00B7"
                    font.pointSize: Design.points(11.5)
                    color: Colors.tertiaryText
                }
                PlainText {
                    text: conversationRow.serviceLabel
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    size: 11.5
                    color: Colors.secondaryText
                }
            }
        }
    }

    component ServiceDot: Rectangle {
        id: dot
        property string service
        readonly property var stops: service === "iMessage" ? Colors.iMessage : Colors.sms
        width: 6
        height: 6
        radius: 3
        gradient: Gradient {
            GradientStop { position: 0; color: dot.stops[0] }
            GradientStop { position: 1; color: dot.stops[1] }
        }
    }
}
