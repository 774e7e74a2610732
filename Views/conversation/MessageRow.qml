import QtQuick
import QtQuick.Shapes
import Quorvance.Models
import Quorvance.Ui

// One message of the thread: a system event as a centred grey line; any other
// message on its sender's side as a column of the sender's name, the quote of
// the message it replies to, its attachments, the bubble (or the unsent
// mark) with its reactions, and the footer with the edit mark and the time.
// A long text comes as several rows, one piece of it each: the first piece
// carries everything above the bubble and opens it, the last closes it and
// carries the footer. Everything it shows comes from the row's roles; it
// keeps no state. The message's details (sent, delivered, read, service) are
// the tooltip of its bubble or unsent mark, shown at the pointer.
Item {
    id: row

    // The roles of one row of ThreadModel.rows.
    required property var entry
    required property var thread
    // A click in the bubble's text (the thread pane takes the keyboard), and
    // text newly selected there (the pane keeps the thread's one selection).
    signal bubblePressed()
    signal textSelected(TextEdit edit)

    readonly property bool fromMe: entry.isFromMe
    readonly property bool showsBubble: !entry.unsent && entry.hasText
    readonly property bool firstPiece: entry.isFirstPiece
    readonly property bool lastPiece: entry.isLastPiece

    implicitHeight: entry.isSystem ? systemLine.implicitHeight + (firstPiece ? 8 : 0) + (lastPiece ? 8 : 0)
                                   : column.implicitHeight + (firstPiece ? entry.topSpacing : 0)

    PlainText {
        id: systemLine
        visible: row.entry.isSystem
        y: row.firstPiece ? 8 : 0
        width: row.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: row.entry.hasText ? row.entry.pieceText : ThreadTexts.conversationUpdated
        size: 11.5
        color: Colors.secondaryText
    }

    Column {
        id: column
        visible: !row.entry.isSystem
        y: row.firstPiece ? row.entry.topSpacing : 0
        width: row.width
        spacing: 4

        // Sender label
        PlainText {
            id: senderLabel
            visible: row.firstPiece && row.entry.showSender && row.entry.hasSender
            anchors.left: parent.left
            leftPadding: 13
            rightPadding: 13
            text: row.entry.senderLabel
            size: 11
            font.weight: Font.Medium
            color: Colors.secondaryText
        }

        ReplyQuote {
            id: replyQuote
            objectName: "replyQuote"
            visible: row.firstPiece && row.entry.hasReply
            x: row.fromMe ? parent.width - width : 0
            width: Math.min(400, parent.width)
            author: row.entry.replyAuthor
            quoted: row.entry.replyText
            fromMe: row.fromMe
        }

        Repeater {
            id: attachmentList
            model: row.firstPiece ? row.entry.attachments : []
            delegate: AttachmentView {
                required property var modelData
                // The linter does not follow ids out of a delegate: the row
                // reached once, through a typed property (as wide as its column).
                readonly property MessageRow owner: row // qmllint disable unqualified
                attachment: modelData
                maxWidth: owner.width
                x: owner.fromMe ? owner.width - width : 0
            }
        }

        UnsentMarker {
            visible: row.firstPiece && row.entry.unsent
            x: row.fromMe ? parent.width - width : 0
            DetailsTip { details: row.entry.details }
        }

        // The reaction capsule sticks out above the bubble; where a piece
        // sits above it (the name, the quote, an attachment) the bubble moves
        // down so that the capsule hides none of it and keeps the column's
        // spacing from it.
        Item {
            objectName: "reactionRoom"
            visible: reactions.visible && (senderLabel.visible || replyQuote.visible || attachmentList.count > 0)
            width: 1
            height: -reactions.y - column.spacing
        }

        Bubble {
            id: bubble
            objectName: "bubble"
            visible: row.showsBubble
            maxWidth: Math.min(520, parent.width)
            x: row.fromMe ? parent.width - width : 0
            message: row.entry.pieceText
            fromMe: row.fromMe
            bubbleStyle: row.entry.bubbleStyle
            opensBubble: row.firstPiece
            closesBubble: row.lastPiece
            shadeFrom: row.entry.shadeFrom
            shadeTo: row.entry.shadeTo
            onTextSelected: (edit) => row.textSelected(edit)
            onBubblePressed: row.bubblePressed()

            DetailsTip {
                details: row.entry.details
                hidden: reactions.hovered
            }

            Reactions {
                id: reactions
                objectName: "reactionCapsule"
                visible: row.firstPiece && row.entry.hasReactions
                reactions: row.entry.reactions
                // At the bubble's upper corner that faces the middle of the pane.
                x: row.fromMe ? -12 : bubble.width - width + 12
                y: -14
                z: 2
            }
        }

        // Footer
        Row {
            objectName: "messageFooter"
            visible: row.lastPiece && (row.entry.endsRun || row.entry.edited)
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
    // width the row allows, as narrow as a short text needs. One piece of a
    // long text fills that width and shows its part of the bubble: the top
    // when it opens it, the bottom when it closes it, and the stretch of the
    // shading between.
    component Bubble: Item {
        id: bubbleItem
        property string message
        property bool fromMe
        property int bubbleStyle
        property real maxWidth: 520
        property bool opensBubble: true
        property bool closesBubble: true
        property real shadeFrom: 0
        property real shadeTo: 1
        signal bubblePressed()
        signal textSelected(TextEdit edit)
        readonly property bool whole: opensBubble && closesBubble
        readonly property var stops: bubbleStyle === BubbleStyle.Sms ? Colors.sms : Colors.iMessage
        // Past a cut edge the shape runs on, hidden, so that no corner or
        // border shows there.
        readonly property real runOn: 20

        function shade(at) {
            const from = stops[0], to = stops[1]
            return Qt.rgba(from.r + (to.r - from.r) * at, from.g + (to.g - from.g) * at,
                           from.b + (to.b - from.b) * at, from.a + (to.a - from.a) * at)
        }

        width: whole ? Math.min(maxWidth, measure.implicitWidth + 26) : maxWidth
        height: body.implicitHeight + (opensBubble ? 8 : 0) + (closesBubble ? 8 : 0)

        PlainText {
            id: measure
            visible: false
            // A piece fills the width: only a whole text is measured.
            text: bubbleItem.whole ? bubbleItem.message : ""
            font: body.font
        }
        Item {
            anchors.fill: parent
            // One pixel over the next piece, which draws over it: the cut
            // edges are rounded to pixels and would leave a line between.
            anchors.bottomMargin: bubbleItem.closesBubble ? 0 : -1
            clip: !bubbleItem.whole
            Rectangle {
                id: shape
                readonly property real above: bubbleItem.opensBubble ? 0 : bubbleItem.runOn
                y: -above
                width: parent.width
                height: parent.height + above + (bubbleItem.closesBubble ? 0 : bubbleItem.runOn)
                radius: 18
                color: Colors.incoming
                gradient: bubbleItem.fromMe ? ownGradient : null
                border.width: 0.5
                border.color: bubbleItem.fromMe ? Qt.rgba(1, 1, 1, 0.1) : Colors.cardBorder
                Gradient {
                    id: ownGradient
                    GradientStop {
                        position: shape.above / shape.height
                        color: bubbleItem.shade(bubbleItem.shadeFrom)
                    }
                    GradientStop {
                        position: (shape.above + bubbleItem.height) / shape.height
                        color: bubbleItem.shade(bubbleItem.shadeTo)
                    }
                }
            }
        }
        TextEdit {
            id: body
            objectName: "bubbleText"
            // The thread takes the keyboard on a click (its keys scroll it);
            // the selection still follows the mouse and copies from there.
            activeFocusOnPress: false
            onSelectedTextChanged: if (selectedText.length > 0) bubbleItem.textSelected(body)
            TapHandler { onPressedChanged: if (pressed) bubbleItem.bubblePressed() }
            x: 13
            y: bubbleItem.opensBubble ? 8 : 0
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
        property string details
        property bool hidden: false
        anchors.fill: parent
        HoverHandler { id: hover }
        PlainToolTip {
            objectName: "messageDetails"
            visible: hover.hovered && !tip.hidden && tip.details.length > 0
            text: tip.details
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
                    id: reaction
                    required property var modelData
                    text: modelData.emoji
                    // The colour glyphs first: the text font draws some
                    // emoji (a heart) as black outlines.
                    font.family: "Noto Color Emoji"
                    size: 13
                    HoverHandler { id: emojiHover }
                    PlainToolTip {
                        visible: emojiHover.hovered && reaction.modelData.who.length > 0
                        text: reaction.modelData.who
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
