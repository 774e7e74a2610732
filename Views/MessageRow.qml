import QtQuick
import QtQuick.Shapes
import Quorvance.Models

// One message of the thread: a system event as a centred grey line; any other
// message on its sender's side as a column of the sender's name, the quote of
// the message it replies to, its attachments, the bubble (or the unsent
// mark) with its reactions, and the footer with the edit mark and the time.
// Everything it shows comes from the row's roles; it keeps no state. The
// message's details (sent, delivered, read, service) are the tooltip of its
// bubble or unsent mark, shown at the pointer.
Item {
    id: row

    // The roles of one row of ThreadModel.messages.
    required property var entry
    required property var thread
    // The thread pane: a click in a bubble gives it the keyboard, and it
    // keeps the one text selection of the thread.
    property Item pane: null

    readonly property bool fromMe: entry.isFromMe
    readonly property bool showsBubble: !entry.unsent && entry.hasText

    implicitHeight: entry.isSystem ? systemLine.implicitHeight + 16 : column.implicitHeight + entry.topSpacing

    PlainText {
        id: systemLine
        visible: row.entry.isSystem
        y: 8
        width: row.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: row.entry.hasText ? row.entry.text : "Conversation updated"
        size: 11.5
        color: Colors.secondaryText
    }

    Column {
        id: column
        visible: !row.entry.isSystem
        y: row.entry.topSpacing
        width: row.width
        spacing: 4

        // Sender label
        PlainText {
            visible: row.entry.showSender && row.entry.hasSender
            anchors.left: parent.left
            leftPadding: 13
            rightPadding: 13
            text: row.entry.senderLabel
            size: 11
            font.weight: Font.Medium
            color: Colors.secondaryText
        }

        ReplyQuote {
            visible: row.entry.hasReply
            x: row.fromMe ? parent.width - width : 0
            width: Math.min(400, parent.width)
            author: row.entry.replyAuthor
            quoted: row.entry.replyText
            fromMe: row.fromMe
        }

        Repeater {
            model: row.entry.attachments
            delegate: AttachmentView {
                required property var modelData
                attachment: modelData
                maxWidth: column.width
                x: row.fromMe ? column.width - width : 0
            }
        }

        UnsentMarker {
            visible: row.entry.unsent
            x: row.fromMe ? parent.width - width : 0
            DetailsTip {}
        }

        Bubble {
            id: bubble
            visible: row.showsBubble
            maxWidth: Math.min(520, parent.width)
            x: row.fromMe ? parent.width - width : 0
            message: row.entry.text
            fromMe: row.fromMe
            bubbleStyle: row.entry.bubbleStyle

            DetailsTip { hidden: reactions.hovered }

            Reactions {
                id: reactions
                visible: row.entry.hasReactions
                reactions: row.entry.reactions
                // At the bubble's upper corner that faces the middle of the pane.
                x: row.fromMe ? -12 : bubble.width - width + 12
                y: -14
                z: 2
            }
        }

        // Footer
        Row {
            visible: row.entry.endsRun || row.entry.edited
            anchors.right: row.fromMe ? parent.right : undefined
            anchors.left: row.fromMe ? undefined : parent.left
            anchors.leftMargin: 13
            anchors.rightMargin: 13
            spacing: 5
            Text {
                visible: row.entry.edited
                text: qsTr("Edited")
                font.pointSize: Design.points(10.5)
                font.weight: Font.Medium
                color: Qt.alpha(Colors.accent, 0.9)
            }
            Text {
                visible: row.entry.edited && row.entry.endsRun
                text: qsTr("\u00B7")
                font.pointSize: Design.points(10.5)
                font.weight: Font.Medium
                color: Colors.tertiaryText
            }
            PlainText {
                visible: row.entry.endsRun
                text: row.entry.timeText
                size: 10.5
                font.weight: Font.Medium
                color: Colors.tertiaryText
            }
        }
    }

    // The text of a message in its bubble: selectable, wrapped within the
    // width the row allows, as narrow as a short text needs.
    component Bubble: Item {
        id: bubbleItem
        property string message
        property bool fromMe
        property string bubbleStyle
        property real maxWidth: 520
        readonly property var stops: bubbleStyle === "sms" ? Colors.sms : Colors.iMessage

        width: Math.min(maxWidth, measure.implicitWidth + 26)
        height: body.implicitHeight + 16

        PlainText {
            id: measure
            visible: false
            text: bubbleItem.message
            font: body.font
        }
        Rectangle {
            anchors.fill: parent
            radius: 18
            color: Colors.incoming
            gradient: bubbleItem.fromMe ? ownGradient : null
            border.width: 0.5
            border.color: bubbleItem.fromMe ? Qt.rgba(1, 1, 1, 0.1) : Colors.cardBorder
            Gradient {
                id: ownGradient
                GradientStop { position: 0; color: bubbleItem.stops[0] }
                GradientStop { position: 1; color: bubbleItem.stops[1] }
            }
        }
        TextEdit {
            id: body
            // The thread takes the keyboard on a click (its keys scroll it);
            // the selection still follows the mouse and copies from there.
            activeFocusOnPress: false
            onSelectedTextChanged: if (selectedText.length > 0 && row.pane) row.pane.textSelected(body)
            TapHandler { onPressedChanged: if (pressed && row.pane) row.pane.takeFocusFromClick() }
            x: 13
            y: 8
            width: parent.width - 26
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            text: bubbleItem.message
            color: bubbleItem.fromMe ? "white" : Colors.primaryText
            selectionColor: Qt.alpha(Colors.accent, 0.5)
            font.family: Design.textFont
            font.pointSize: Design.points(13.5)
        }
    }

    // The message's details at the pointer while it is over the item this is
    // placed in (unless `hidden`); one tooltip at a time.
    component DetailsTip: Item {
        id: tip
        property bool hidden: false
        anchors.fill: parent
        HoverHandler { id: hover }
        PlainToolTip {
            objectName: "messageDetails"
            visible: hover.hovered && !tip.hidden && row.entry.details.length > 0
            text: row.entry.details
            pointer: hover
        }
    }

    component Reactions: Rectangle {
        id: capsule
        property var reactions: []
        readonly property bool hovered: capsuleHover.hovered
        HoverHandler { id: capsuleHover }
        width: emoji.implicitWidth + 14
        height: 24
        radius: 12
        color: Colors.cardRaised
        border.width: 0.5
        border.color: Colors.wellBorder
        SoftShadow {
            anchors.fill: parent
            cornerRadius: capsule.radius
            strength: 0.25
            offsetY: 1
            blur: 3
            z: -1
        }
        Row {
            id: emoji
            anchors.centerIn: parent
            spacing: 2
            Repeater {
                model: capsule.reactions
                delegate: PlainText {
                    required property var modelData
                    text: modelData.emoji
                    // The colour glyphs first: the text font draws some
                    // emoji (a heart) as black outlines.
                    font.family: "Noto Color Emoji"
                    size: 13
                    HoverHandler { id: emojiHover }
                    PlainToolTip {
                        visible: emojiHover.hovered && modelData.who.length > 0
                        text: modelData.who
                    }
                }
            }
        }
    }

    component ReplyQuote: Rectangle {
        id: quote
        property string author
        property string quoted
        property bool fromMe
        height: quoteText.implicitHeight + 12
        radius: 10
        color: Colors.faded(Colors.card, 0.8)
        border.width: 0.5
        border.color: Colors.cardBorder
        Rectangle {
            x: 9
            y: 6
            width: 3
            height: parent.height - 12
            radius: 1.5
            objectName: "replyBar"
            color: Colors.faded(quote.fromMe ? Colors.iMessage[0] : Colors.secondaryText, quote.fromMe ? 0.8 : 0.6)
        }
        Column {
            id: quoteText
            x: 20
            y: 6
            width: parent.width - 29
            spacing: 1
            PlainText {
                width: parent.width
                text: quote.author
                elide: Text.ElideRight
                size: 10.5
                font.weight: Font.DemiBold
                color: Colors.secondaryText
            }
            PlainText {
                width: parent.width
                text: quote.quoted
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                size: 12
                color: Colors.secondaryText
            }
        }
    }

    component UnsentMarker: Item {
        id: unsentMark
        width: marker.implicitWidth + 24
        height: 30
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: Colors.wellBorder
                strokeWidth: 1
                strokeStyle: ShapePath.DashLine
                dashPattern: [3, 3]
                fillColor: "transparent"
                startX: 15; startY: 0.5
                PathLine { x: unsentMark.width - 15; y: 0.5 }
                PathArc { x: unsentMark.width - 15; y: 29.5; radiusX: 14.5; radiusY: 14.5 }
                PathLine { x: 15; y: 29.5 }
                PathArc { x: 15; y: 0.5; radiusX: 14.5; radiusY: 14.5 }
            }
        }
        Row {
            id: marker
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.uturn.backward"
                size: 10
                color: Colors.secondaryText
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Unsent a message")
                font.italic: true
                font.pointSize: Design.points(12)
                color: Colors.secondaryText
            }
        }
    }
}
