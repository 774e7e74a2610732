import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models

// The window's content: the sidebar, the middle column (what the sidebar has
// selected) and the detail column (the thread, a prompt or the welcome page).
// It runs the start task when it is first shown.
SplitView {
    id: content
    property Action openAction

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
    }

    // What the sidebar's selection shows in the middle.
    Rectangle {
        id: contentColumn
        SplitView.minimumWidth: 280
        SplitView.preferredWidth: 320
        SplitView.maximumWidth: 420
        color: Colors.window

        Loader {
            anchors.fill: parent
            sourceComponent: nothingSelected
        }
    }

    // The selected conversation's thread, a prompt to choose one, or the welcome page.
    Rectangle {
        id: detailColumn
        SplitView.fillWidth: true
        color: Colors.window

        Loader {
            anchors.fill: parent
            sourceComponent: welcome
        }
    }

    Component {
        id: nothingSelected
        EmptyState {
            symbol: "cable.connector"
            tint: "blue"
            title: qsTr("Connect an iPhone")
            message: qsTr("Connect an iPhone with a cable, or choose a backup in the sidebar.")
        }
    }
    Component {
        id: deviceGone
        EmptyState {
            symbol: "iphone.slash"
            tint: "graphite"
            title: qsTr("iPhone Disconnected")
            message: qsTr("Reconnect the iPhone with a cable.")
        }
    }
    Component {
        id: backupGone
        EmptyState {
            symbol: "externaldrive.badge.xmark"
            tint: "graphite"
            title: qsTr("Backup Not Found")
            message: qsTr("The folder was moved or deleted.")
        }
    }
    Component {
        id: chooseConversation
        EmptyState {
            symbol: "bubble.left.and.bubble.right.fill"
            tint: "blue"
            title: qsTr("Choose a Conversation")
            message: qsTr("Pick a conversation to read it, then export it as evidence.")
        }
    }
    Component {
        id: welcome
        WelcomeView {}
    }

    // Later than construction, so that the window is up before the work root
    // is emptied and the backups are listed.
    Component.onCompleted: Qt.callLater(StartTask.run)
}
