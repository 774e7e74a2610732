import QtQuick
import Quorvance.Models
import Quorvance.Ui

// Shown in place of the system's backups while their folder may not be read.
Rectangle {
    id: prompt
    property AppModel appModel

    width: parent ? parent.width : implicitWidth
    implicitHeight: content.implicitHeight + 24
    radius: 10
    color: Colors.card
    border.width: 0.5
    border.color: Colors.cardBorder

    Column {
        id: content
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8
        Row {
            spacing: 10
            IconTile { symbol: "lock.shield.fill"; tint: "orange"; size: 26; anchors.verticalCenter: parent.verticalCenter }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Folder access needed")
                size: 12.5
                font.weight: Font.DemiBold
            }
        }
        PlainText {
            objectName: "folderAccessExplanation"
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("Quorvance can't read %1. Check its permissions.")
                  .arg(prompt.appModel ? prompt.appModel.systemBackupFolder : "")
            size: 11
            color: Colors.secondaryText
        }
        Row {
            spacing: 6
            PillButton {
                visible: Platform.canOpenPrivacySettings
                text: qsTr("Open Settings")
                kind: PillButton.Prominent
                compact: true
                onClicked: Platform.openPrivacySettings()
            }
            PillButton {
                objectName: "checkAgain"
                text: qsTr("Check Again")
                kind: PillButton.Standard
                compact: true
                onClicked: prompt.appModel.refreshBackups()
            }
        }
    }
}
