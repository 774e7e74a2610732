import QtQuick
import Quorvance.Models
import Quorvance.Ui

// The bar above the thread: the conversation's avatar, title and subtitle,
// and the Export button.
Rectangle {
    id: bar
    required property var thread
    signal exportRequested()

    implicitHeight: 50 + rule.height
    color: Colors.window

    Avatar {
        id: avatar
        x: 18
        anchors.verticalCenter: line.verticalCenter
        title: bar.thread.title
        isGroup: bar.thread.isGroup
        size: 30
    }
    Item {
        id: line
        width: parent.width
        height: 50
        Column {
            anchors.left: parent.left
            anchors.leftMargin: 18 + 30 + 10
            anchors.right: exportButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            PlainText {
                width: parent.width
                text: bar.thread.title
                elide: Text.ElideRight
                maximumLineCount: 1
                size: 14
                font.weight: Font.DemiBold
                color: Colors.primaryText
            }
            PlainText {
                width: parent.width
                text: bar.thread.subtitle
                elide: Text.ElideRight
                maximumLineCount: 1
                size: 11
                color: Colors.secondaryText
            }
        }
        PillButton {
            id: exportButton
            objectName: "threadExportButton"
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            kind: PillButton.Prominent
            text: qsTr("Export")
            symbol: "square.and.arrow.up"
            onClicked: bar.exportRequested()
            PlainToolTip {
                visible: exportButton.hovered
                text: qsTr("Export as a Bates-numbered PDF with hashes (%1)").arg(exportShortcut.nativeText)
            }
        }
        Shortcut {
            id: exportShortcut
            sequence: "Ctrl+E"
            enabled: bar.visible
            onActivated: bar.exportRequested()
        }
    }
    Hairline {
        id: rule
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
