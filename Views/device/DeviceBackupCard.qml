import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// The device page's backup card for the phone's job: idle (back up, open the
// last backup), running (progress, cancel) or failed (try again, dismiss).
// Return presses Back Up Now or Try Again, only while that card shows.
Card {
    id: card
    // Of the device page: the phone and what the card shows of its job.
    property deviceFacts device
    property backupJobCard job
    // The backup jobs' beat: without an estimate the bar steps on it, in the
    // frames the reports draw; -1 steps on a timer of its own.
    property int beat: -1
    // The page is on screen: the Return key belongs to this card.
    property bool active: true

    signal startBackup()
    signal cancelBackup()
    signal dismissError()
    signal openBackup(string path)

    padding: 0

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: card.active && card.visible && card.job.startsOnReturn
        onActivated: card.startBackup()
    }

    // Running
    ColumnLayout {
        objectName: "runningCard"
        visible: card.job.state === BackupJob.Running
        spacing: 0
        Layout.fillWidth: true
        ColumnLayout {
            spacing: 10
            Layout.margins: 14
            Layout.fillWidth: true
            RowLayout {
                Layout.fillWidth: true
                PlainText { text: qsTr("Backing up\u2026"); size: 13; font.weight: Font.Medium }
                Item { Layout.fillWidth: true }
                TabularText {
                    objectName: "backupPercent"
                    visible: text !== ""
                    text: card.job.percentText
                    size: 12
                    weight: Font.DemiBold
                    color: Colors.secondaryText
                }
            }
            ProgressBar {
                id: bar
                objectName: "backupBar"
                readonly property real shown: card.job.bar
                // No estimate yet: a segment slides along the track, across
                // it in about 1.2 s, in steps of a twelfth of a second or on
                // the beat (an endless animation would redraw the window
                // every frame).
                readonly property int sliderSteps: 15
                property int ownSliderStep: 0
                readonly property int sliderStep: !indeterminate ? 0
                    : card.beat >= 0 ? card.beat % (sliderSteps + 1) : ownSliderStep
                Layout.fillWidth: true
                from: 0
                to: 100
                indeterminate: shown < 0
                value: shown < 0 ? 0 : shown
                implicitHeight: 6
                background: Rectangle { radius: 3; color: Colors.separator }
                contentItem: Item {
                    clip: true
                    Rectangle {
                        visible: !bar.indeterminate
                        width: bar.visualPosition * bar.availableWidth
                        height: bar.availableHeight
                        radius: 3
                        color: Colors.accentDeep
                    }
                    Rectangle {
                        objectName: "backupBarSlider"
                        visible: bar.indeterminate
                        width: bar.availableWidth * 0.3
                        height: bar.availableHeight
                        radius: 3
                        color: Colors.accentDeep
                        x: -width + bar.sliderStep * (bar.availableWidth + width) / bar.sliderSteps
                    }
                }
                Timer {
                    running: bar.visible && bar.indeterminate && card.beat < 0
                    interval: 83
                    repeat: true
                    onTriggered: bar.ownSliderStep = (bar.ownSliderStep + 1) % (bar.sliderSteps + 1)
                }
            }
            TabularText {
                objectName: "transferLine"
                text: card.job.transfer
                size: 11.5
                color: Colors.secondaryText
            }
        }
        CardDivider { inset: 14; Layout.fillWidth: true }
        DeviceActionRow {
            title: DeviceTexts.keepUnlocked
            detail: DeviceTexts.keepUnlockedDetail
            PillButton {
                objectName: "cancelBackup"
                text: qsTr("Cancel Backup")
                compact: true
                onClicked: card.cancelBackup()
            }
        }
    }

    // Failed
    ColumnLayout {
        objectName: "failedCard"
        visible: card.job.state === BackupJob.Failed
        spacing: 0
        Layout.fillWidth: true
        RowLayout {
            spacing: 12
            Layout.margins: 14
            Layout.fillWidth: true
            IconTile {
                Layout.alignment: Qt.AlignTop
                size: 30
                symbol: card.job.locked ? "lock.iphone" : "exclamationmark.triangle.fill"
                tint: card.job.locked ? "indigo" : "red"
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                PlainText {
                    text: card.job.title
                    size: 13
                    font.weight: Font.DemiBold
                }
                PlainText {
                    objectName: "failureMessage"
                    text: card.job.message
                    size: 12
                    color: Colors.secondaryText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
        CardDivider { inset: 14; Layout.fillWidth: true }
        RowLayout {
            spacing: 8
            Layout.margins: 12
            PillButton {
                objectName: "tryAgain"
                kind: PillButton.Prominent
                text: qsTr("Try Again")
                onClicked: card.startBackup()
            }
            PillButton {
                objectName: "dismiss"
                text: qsTr("Dismiss")
                onClicked: card.dismissError()
            }
        }
    }

    // Idle
    ColumnLayout {
        objectName: "idleCard"
        visible: card.job.state === BackupJob.Idle
        spacing: 0
        Layout.fillWidth: true
        DeviceActionRow {
            title: DeviceTexts.backUpMessages
            detail: DeviceTexts.backUpMessagesDetail
            PillButton {
                objectName: "backUpNow"
                kind: PillButton.Prominent
                symbol: "arrow.down.circle.fill"
                text: qsTr("Back Up Now")
                onClicked: card.startBackup()
            }
        }
        CardDivider { inset: 14; visible: lastBackup.visible; Layout.fillWidth: true }
        CardRow {
            id: lastBackup
            objectName: "lastBackup"
            visible: card.device.lastBackupPath !== ""
            title: DeviceTexts.lastBackup
            detail: card.device.lastBackupMoment
            PillButton {
                text: qsTr("Open")
                onClicked: card.openBackup(card.device.lastBackupPath)
            }
        }
        CardDivider { inset: 14; visible: encryptionNote.visible; Layout.fillWidth: true }
        CardRow {
            id: encryptionNote
            objectName: "encryptionNote"
            visible: card.device.encryptedBackups
            title: DeviceTexts.encryptionOn
            detail: DeviceTexts.encryptionOnDetail
            Symbol { name: "lock.fill"; color: Qt.rgba(142 / 255, 147 / 255, 1, 1) }
        }
    }
}
