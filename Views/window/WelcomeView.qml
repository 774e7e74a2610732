import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// The detail column's page while nothing is chosen to read: the program, what it
// is for, and its three steps.
Rectangle {
    id: welcome
    color: Colors.window

    component Step: Item {
        id: step
        property string symbol
        property string tint
        property string title
        property string detail
        Layout.fillWidth: true
        implicitHeight: line.implicitHeight + 22
        RowLayout {
            id: line
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            IconTile { symbol: step.symbol; tint: step.tint; size: 28 }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                PlainText { text: step.title; size: 13; font.weight: Font.Medium; Layout.fillWidth: true; wrapMode: Text.Wrap }
                PlainText { text: step.detail; size: 11.5; color: Colors.secondaryText; Layout.fillWidth: true; wrapMode: Text.Wrap }
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(420, welcome.width - 60)
        spacing: 22

        AppIcon { Layout.alignment: Qt.AlignHCenter; size: 96 }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            PlainText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Quorvance")
                size: 22
                font.weight: Font.Bold
            }
            PlainText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("iPhone messages, ready for court.")
                size: 13
                color: Colors.secondaryText
            }
        }
        Card {
            padding: 0
            Layout.fillWidth: true
            Step {
                symbol: "iphone"; tint: "blue"
                title: qsTr("Connect an iPhone or open a backup")
                detail: qsTr("Encrypted backups unlock with their password, on this computer.")
            }
            CardDivider { inset: 54 }
            Step {
                symbol: "bubble.left.and.bubble.right.fill"; tint: "green"
                title: qsTr("Choose a conversation")
                detail: qsTr("Read it exactly as the phone recorded it.")
            }
            CardDivider { inset: 54 }
            Step {
                symbol: "doc.badge.ellipsis"; tint: "orange"
                title: qsTr("Export the evidence")
                detail: qsTr("A Bates-numbered PDF, a CSV, originals and SHA-256 hashes.")
            }
        }
    }
}
