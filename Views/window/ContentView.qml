import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models
import Quorvance.Ui

// The window's content: the sidebar, the middle column (what the sidebar has
// selected) and the detail column (the thread, a prompt or the welcome page).
// It runs the start task when it is first shown.
SplitView {
    id: content
    property Action openAction
    property AppModel appModel
    property ExportController exports
    // A sheet over the window holds the keyboard: the content's keys rest.
    property bool covered: false

    orientation: Qt.Horizontal
    palette.highlight: Colors.accent

    handle: Item {
        implicitWidth: 5
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 1
            height: parent.height
            color: Colors.separator
        }
    }

    SidebarView {
        SplitView.minimumWidth: 230
        SplitView.preferredWidth: 260
        SplitView.maximumWidth: 320
        openAction: content.openAction
        appModel: content.appModel
    }

    ContentColumn {
        objectName: "contentColumn"
        covered: content.covered
        SplitView.minimumWidth: 280
        SplitView.preferredWidth: 320
        SplitView.maximumWidth: 420
        appModel: content.appModel
    }

    DetailColumn {
        objectName: "detailColumn"
        SplitView.fillWidth: true
        appModel: content.appModel
        exports: content.exports
    }

    // Later than construction, so that the window is up before the work root
    // is emptied and the backups are listed.
    // (This Qt's type descriptions give callLater as a property, not the
    // method it is.)
    Component.onCompleted: Qt.callLater(StartTask.run) // qmllint disable type
}
