import QtQuick
import Quorvance.Models
import Quorvance.Ui

// The middle column: what the sidebar has selected.
Rectangle {
    id: column
    property AppModel appModel
    // A sheet over the window holds the keyboard.
    property bool covered: false

    // Which page shows; the tests read it.
    readonly property int page: appModel ? appModel.contentPage : ContentPage.Connect

    color: Colors.window

    EmptyState {
        anchors.fill: parent
        visible: column.page === ContentPage.Connect
        symbol: "cable.connector"
        tint: "blue"
        title: qsTr("Connect an iPhone")
        message: qsTr("Connect an iPhone with a cable, or choose a backup in the sidebar.")
    }
    EmptyState {
        anchors.fill: parent
        visible: column.page === ContentPage.Disconnected
        symbol: "iphone.slash"
        tint: "graphite"
        title: qsTr("iPhone Disconnected")
        message: qsTr("Reconnect the iPhone with a cable.")
    }
    // The iPhone's backup is writing the folder: it opens once the backup ends.
    EmptyState {
        anchors.fill: parent
        visible: column.page === ContentPage.Busy
        symbol: "arrow.down.circle.fill"
        tint: "blue"
        title: qsTr("Backup in Progress")
        message: qsTr("The iPhone is backing up into this folder. It opens when the backup has finished.")
    }
    EmptyState {
        anchors.fill: parent
        visible: column.page === ContentPage.NotFound
        symbol: "externaldrive.badge.xmark"
        tint: "graphite"
        title: qsTr("Backup Not Found")
        message: qsTr("The folder was moved or deleted.")
    }
    Loader {
        objectName: "deviceViewLoader"
        anchors.fill: parent
        active: column.page === ContentPage.Device
        sourceComponent: DeviceView {
            // The linter does not follow ids out of a component: the column
            // reached once, through a typed property.
            readonly property ContentColumn owner: column // qmllint disable unqualified
            appModel: owner.appModel
            udid: owner.appModel.selectionValue
            covered: owner.covered
        }
    }
    Loader {
        objectName: "backupColumnLoader"
        anchors.fill: parent
        // The model's values are read directly, never through this column's
        // page: it may not have followed the model yet.
        active: column.appModel !== null && column.appModel.contentPage === ContentPage.Backup
        sourceComponent: BackupColumn {
            // The linter does not follow ids out of a component: the column
            // reached once, through a typed property.
            readonly property ContentColumn owner: column // qmllint disable unqualified
            session: owner.appModel.shownSession
        }
    }
}
