import QtQuick
import Quorvance.Models
import Quorvance.Ui

// One attachment of a message: a picture's rounded preview once it is decoded,
// otherwise the file chip. What is known about the file (its copy, its
// picture, why it is missing) lives in the thread model's AttachmentItem, so
// this view can come and go as the list scrolls without asking again.
Item {
    id: view
    objectName: "attachmentView"

    required property AttachmentItem attachment
    property bool hovering: chipHover.hovered
    // The width of the column the view stands in: a picture never runs past it.
    property real maxWidth: 340

    readonly property bool showsPicture: attachment.hasPicture
    readonly property size fitted: {
        const size = attachment.pictureSize
        if (size.width <= 0 || size.height <= 0) return Qt.size(0, 0)
        // Scaled to fit a box of 340 points (narrower in a narrow column), up
        // or down, proportions kept.
        const box = Math.max(0, Math.min(340, maxWidth))
        const scale = Math.min(box / size.width, 340 / size.height)
        return Qt.size(Math.min(box, Math.round(size.width * scale)), Math.round(size.height * scale))
    }

    width: showsPicture ? fitted.width : 290
    height: showsPicture ? fitted.height : chip.height

    Component.onCompleted: attachment.appear()

    // The preview.
    Item {
        visible: view.showsPicture
        anchors.fill: parent
        SoftShadow {
            anchors.fill: parent
            cornerRadius: 16
            strength: 0.2
            offsetY: 3
            blur: 8
        }
        RoundedPicture {
            anchors.fill: parent
            attachment: view.attachment
            radius: 16
            borderColor: Colors.wellBorder
            borderWidth: 0.5
        }
        TapHandler {
            enabled: view.showsPicture
            onDoubleTapped: view.attachment.openPreview()
        }
        HoverHandler { id: pictureHover }
        PlainToolTip {
            visible: pictureHover.hovered && view.showsPicture
            text: qsTr("Double-click to open")
        }
    }

    // The file chip.
    Rectangle {
        id: chip
        visible: !view.showsPicture
        width: 290
        height: Math.max(tile.height, texts.implicitHeight) + 20
        radius: 14
        color: view.hovering && !view.attachment.isMissing ? Colors.cardRaised : Colors.card
        border.width: 0.5
        border.color: Colors.cardBorder

        IconTile {
            id: tile
            objectName: "chipTile"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            size: 32
            symbol: view.attachment.isMissing ? "icloud.slash.fill" : view.attachment.symbol
            tint: view.attachment.isMissing ? "orange" : view.attachment.tint
        }
        Column {
            id: texts
            anchors.left: tile.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            PlainText {
                width: parent.width
                text: view.attachment.name
                elide: Text.ElideRight
                maximumLineCount: 1
                size: 12.5
                font.weight: Font.Medium
                color: Colors.primaryText
            }
            PlainText {
                width: parent.width
                text: view.attachment.isMissing ? view.attachment.missing : view.attachment.sizeLine
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                size: 11
                color: view.attachment.isMissing ? Colors.systemOrange : Colors.secondaryText
            }
        }
        HoverHandler {
            id: chipHover
            enabled: !view.showsPicture
        }
        TapHandler {
            enabled: !view.attachment.isMissing && !view.showsPicture
            onTapped: view.attachment.activate()
        }
    }
}
