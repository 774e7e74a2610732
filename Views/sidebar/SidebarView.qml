import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// The source list: attached iPhones, the program's own and opened backups,
// and the system's backups; clicking a row or the arrow keys set the
// selection. The Open command sits in a bar at the foot.
Rectangle {
    id: sidebar
    property AppModel appModel
    property Action openAction
    // Whether the list has the keyboard (the arrow keys move the selection).
    readonly property bool focused: keys.activeFocus
    // Whether the list shows the focus ring (it has the keyboard from the keyboard).
    readonly property bool ringShown: keys.ringShown
    // Whether one of the listed rows is selected, and so can show the ring.
    readonly property bool rowSelected: appModel !== null
        && (appModel.devices.hasSelectedRow || appModel.appBackups.hasSelectedRow || appModel.openedBackups.hasSelectedRow
            || (appModel.systemBackupsListed && appModel.finderBackups.hasSelectedRow))

    color: Colors.sidebar

    // A click on a row gives the list the keyboard; the row then selects itself.
    function takeFocusFromClick() { keys.forceActiveFocus(Qt.MouseFocusReason) }

    component BackupListRow: SelectableRow {
        id: backupRow
        required property var model
        // The linter does not follow ids out of a component: the sidebar
        // reached once, through a typed property.
        readonly property SidebarView owner: sidebar // qmllint disable unqualified
        readonly property string path: model.path
        property bool removable: false
        objectName: "backupRow"
        width: parent ? parent.width : 0
        isSelected: model.isSelected
        showsFocus: isSelected && owner.ringShown
        onActivated: {
            owner.takeFocusFromClick()
            owner.appModel.selectBackup(path)
        }
        BackupRow {
            name: backupRow.model.name
            subtitle: backupRow.model.subtitle
            encrypted: backupRow.model.encrypted
            isSelected: backupRow.isSelected
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (point) => menu.popup(point.position.x, point.position.y)
        }
        WindowMenu {
            id: menu
            objectName: "backupRowMenu"
            ShortcutMenuItem {
                text: qsTr("Show in Folder")
                onTriggered: Platform.reveal(backupRow.path)
            }
            ShortcutMenuItem {
                text: qsTr("Remove from Sidebar")
                visible: backupRow.removable
                height: visible ? implicitHeight : 0
                onTriggered: backupRow.owner.appModel.forgetOpenedBackup(backupRow.path)
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: groups.implicitHeight + 28
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            // The list's keyboard stop: the selected row shows the focus ring
            // while the keyboard is here; with no row selected the list
            // shows it round its edge.
            Item {
                id: keys
                objectName: "sidebarKeys"
                readonly property bool ringShown: KeyboardFocus.visible
                width: scroll.width
                height: groups.implicitHeight + 28
                activeFocusOnTab: true
                Keys.onDownPressed: (event) => { event.accepted = sidebar.appModel ? sidebar.appModel.moveSelection(1) : false }
                Keys.onUpPressed: (event) => { event.accepted = sidebar.appModel ? sidebar.appModel.moveSelection(-1) : false }

                Column {
                    id: groups
                    x: 10
                    y: 12
                    width: parent.width - 20
                    spacing: 18

                    SidebarGroup {
                        objectName: "devicesGroup"
                        title: SidebarTexts.devices
                        EmptyRow {
                            visible: !sidebar.appModel || sidebar.appModel.noDeviceShown
                            symbol: "iphone.slash"
                            title: sidebar.appModel ? sidebar.appModel.noDeviceTitle : SidebarTexts.noDevice
                            detail: SidebarTexts.noDeviceDetail
                        }
                        Repeater {
                            model: sidebar.appModel ? sidebar.appModel.devices : null
                            delegate: SelectableRow {
                                id: deviceRow
                                required property var model
                                // The linter does not follow ids out of a delegate: the
                                // sidebar reached once, through a typed property.
                                readonly property SidebarView owner: sidebar // qmllint disable unqualified
                                objectName: "deviceRow"
                                width: parent ? parent.width : 0
                                isSelected: model.isSelected
                                showsFocus: isSelected && owner.ringShown
                                onActivated: {
                                    owner.takeFocusFromClick()
                                    owner.appModel.selectDevice(model.udid)
                                }
                                DeviceRow {
                                    name: deviceRow.model.name
                                    subtitle: deviceRow.model.subtitle
                                    paired: deviceRow.model.paired
                                    network: deviceRow.model.network
                                    jobRunning: deviceRow.model.jobRunning
                                    jobPercent: deviceRow.model.jobPercent
                                    beat: deviceRow.owner.appModel ? deviceRow.owner.appModel.deviceJobs.beat : -1
                                    beatInterval: deviceRow.owner.appModel ? deviceRow.owner.appModel.deviceJobs.beatIntervalMs : 66
                                }
                            }
                        }
                    }

                    SidebarGroup {
                        objectName: "backupsGroup"
                        title: SidebarTexts.backups
                        actionSymbol: "arrow.clockwise"
                        actionHelp: qsTr("Rescan backups")
                        onAction: sidebar.appModel.refreshBackups()
                        EmptyRow {
                            visible: !sidebar.appModel || sidebar.appModel.noBackupShown
                            symbol: "archivebox"
                            title: SidebarTexts.noBackup
                            detail: SidebarTexts.noBackupDetail
                        }
                        Repeater {
                            model: sidebar.appModel ? sidebar.appModel.appBackups : null
                            delegate: BackupListRow { removable: false }
                        }
                        Repeater {
                            model: sidebar.appModel ? sidebar.appModel.openedBackups : null
                            delegate: BackupListRow { removable: true }
                        }
                    }

                    SidebarGroup {
                        objectName: "systemGroup"
                        title: SidebarTexts.systemBackups
                        FolderAccessPrompt {
                            visible: sidebar.appModel && !sidebar.appModel.systemBackupsListed
                            appModel: sidebar.appModel
                        }
                        Repeater {
                            model: sidebar.appModel && sidebar.appModel.systemBackupsListed ? sidebar.appModel.finderBackups : null
                            delegate: BackupListRow { removable: false }
                        }
                        EmptyRow {
                            visible: !sidebar.appModel || sidebar.appModel.noSystemBackupShown
                            symbol: "externaldrive"
                            title: SidebarTexts.noSystemBackup
                        }
                    }
                }
            }
        }

        Hairline { Layout.fillWidth: true }
        Item {
            Layout.fillWidth: true
            implicitHeight: openButton.implicitHeight + 16
            OpenBackupButton {
                id: openButton
                action: sidebar.openAction
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.topMargin: 8
                anchors.bottomMargin: 8
            }
        }
    }

    Item {
        objectName: "sidebarListEdge"
        x: scroll.x
        y: scroll.y
        width: scroll.width
        height: scroll.height
        FocusRing {
            inside: true
            showing: keys.ringShown && !sidebar.rowSelected
        }
    }
}
