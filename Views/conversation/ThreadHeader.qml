import QtQuick
import Quorvance.Models
import Quorvance.Ui

// The card at the top of the thread: a large avatar, the title, who the
// conversation is with, and chips for the message count and the service.
Item {
    id: header
    required property var thread

    implicitHeight: 14 + column.implicitHeight

    Column {
        id: column
        y: 14
        width: parent.width
        spacing: 10

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            SoftShadow {
                anchors.fill: parent
                cornerRadius: 32
                strength: 0.25
                offsetY: 4
                blur: 10
            }
            Avatar {
                title: header.thread.title
                isGroup: header.thread.isGroup
                size: 64
            }
        }
        Column {
            width: parent.width
            spacing: 3
            PlainText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: header.thread.title
                wrapMode: Text.Wrap
                size: 17
                font.weight: Font.DemiBold
                color: Colors.primaryText
            }
            PlainText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: header.thread.detail
                wrapMode: Text.Wrap
                size: 12
                color: Colors.secondaryText
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 2
            spacing: 8
            ThreadChip {
                symbol: "text.bubble.fill"
                text: header.thread.messageTotal
            }
            ThreadChip {
                symbol: header.thread.serviceSymbol
                text: header.thread.serviceLabel
            }
        }
    }

    component ThreadChip: Rectangle {
        id: chip
        property string symbol
        property string text
        width: chipRow.implicitWidth + 20
        height: 26
        radius: 13
        color: Colors.card
        border.width: 0.5
        border.color: Colors.cardBorder
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 5
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: chip.symbol
                size: 9.5
                color: Colors.secondaryText
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                size: 11.5
                font.weight: Font.Medium
                color: Colors.primaryText
            }
        }
    }
}
