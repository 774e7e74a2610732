import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// The middle column's page for one attached iPhone: who it is and whether it
// trusts this computer; the trust request for a phone that does not, the
// backup card and the phone's details for one that does. What a trust request
// is doing lives in the application's pairing controller, so leaving the page
// and coming back during the phone's dialog finds it still waiting.
ScrollView {
    id: page
    property AppModel appModel
    property string udid
    // A sheet over the window holds the keyboard: Return is not the card's.
    property bool covered: false

    // The phone, its backup job and its trust request, kept current by the model.
    readonly property DevicePage shown: DevicePage {
        appModel: page.appModel
        udid: page.udid
    }
    readonly property deviceFacts device: shown.device

    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    background: Rectangle { color: Colors.window }

    // The sections, inset 16 at the top and bottom of what scrolls.
    Item {
        implicitWidth: page.availableWidth
        implicitHeight: sections.implicitHeight + 2 * 16

        ColumnLayout {
            id: sections
            objectName: "deviceSections"
            y: 16
            width: parent.width
            spacing: 22

            // Header
            RowLayout {
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                spacing: 14
                IconTile {
                    symbol: "iphone"
                    tint: page.device.paired ? "blue" : "orange"
                    size: 52
                    extraShadowStrength: 0.28
                    extraShadowBlur: 10
                    extraShadowY: 4
                }
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    PlainText {
                        objectName: "deviceTitle"
                        text: page.device.name
                        size: 17
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        spacing: 6
                        Rectangle {
                            width: 7
                            height: 7
                            radius: 3.5
                            color: page.device.paired ? Colors.success : Colors.systemOrange
                        }
                        PlainText {
                            objectName: "statusLine"
                            text: page.device.status
                            size: 12
                            color: Colors.secondaryText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            // Trust
            ColumnLayout {
                objectName: "trustSection"
                visible: page.device.found && !page.device.paired
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                spacing: 8
                SectionHeader { title: DeviceTexts.trust; Layout.fillWidth: true }
                Card {
                    padding: 0
                    Layout.fillWidth: true
                    DeviceActionRow {
                        title: DeviceTexts.trustTitle
                        detail: DeviceTexts.trustDetail
                        PillButton {
                            objectName: "requestTrust"
                            kind: PillButton.Prominent
                            enabled: !page.shown.pairingNow
                            text: page.shown.pairingNow ? qsTr("Waiting\u2026") : qsTr("Request Trust")
                            busy: page.shown.pairingNow
                            onClicked: page.appModel.pairing.pair(page.udid)
                        }
                    }
                    CardDivider { inset: 14; visible: page.shown.pairError !== "" }
                    RowLayout {
                        visible: page.shown.pairError !== ""
                        Layout.margins: 14
                        spacing: 6
                        Symbol { name: "exclamationmark.circle.fill"; size: 12; color: Qt.rgba(1, 107 / 255, 107 / 255, 1) }
                        PlainText {
                            objectName: "pairError"
                            text: page.shown.pairError
                            size: 12
                            color: Qt.rgba(1, 107 / 255, 107 / 255, 1)
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            // Backup
            ColumnLayout {
                objectName: "backupSection"
                visible: page.device.found && page.device.paired
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                spacing: 8
                SectionHeader { title: DeviceTexts.backup; Layout.fillWidth: true }
                DeviceBackupCard {
                    Layout.fillWidth: true
                    active: parent.visible && page.visible && !page.covered
                    device: page.device
                    job: page.shown.job
                    beat: page.appModel ? page.appModel.deviceJobs.beat : -1
                    onStartBackup: page.appModel.deviceJobs.start(page.udid)
                    onCancelBackup: page.appModel.deviceJobs.cancel(page.udid)
                    onDismissError: page.appModel.deviceJobs.dismissError(page.udid)
                    onOpenBackup: (path) => page.appModel.selectBackup(path)
                }
            }

            // Details
            ColumnLayout {
                objectName: "detailsSection"
                visible: page.device.paired && page.device.hasInfo
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                spacing: 8
                SectionHeader { title: DeviceTexts.details; Layout.fillWidth: true }
                Card {
                    padding: 0
                    Layout.fillWidth: true
                    // Fixed rows whose values follow the phone: no item of the
                    // card is made or destroyed when its details change.
                    DeviceDetailRow { label: DeviceTexts.model; value: page.device.model }
                    CardDivider { inset: 14 }
                    DeviceDetailRow { label: DeviceTexts.ios; value: page.device.ios }
                    CardDivider { inset: 14 }
                    DeviceDetailRow { label: DeviceTexts.serialNumber; value: page.device.serial; mono: true }
                    CardDivider { inset: 14 }
                    DeviceDetailRow { label: DeviceTexts.udid; value: page.device.infoUdid; mono: true }
                    CardDivider { inset: 14 }
                    DeviceDetailRow { label: DeviceTexts.encryptedBackups; value: page.device.encryption }
                }
            }
        }
    }
}
