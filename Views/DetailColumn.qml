import QtQuick
import Quorvance.Models

// The right column: the selected conversation's thread, a prompt to choose
// one, an empty area while the backup is not open, or the welcome page.
Rectangle {
    id: column
    property AppModel appModel

    readonly property SessionModel session: appModel && appModel.selectionKind === AppModel.Backup
                                            && appModel.selectedBackupFound ? appModel.selectedSession : null
    readonly property string page: {
        if (!session) return "welcome"
        if (session.thread) return "thread"
        if (session.state === SessionModel.Open) return "choose"
        return "blank"
    }

    color: Colors.window

    WelcomeView {
        anchors.fill: parent
        visible: column.page === "welcome"
    }
    EmptyState {
        anchors.fill: parent
        visible: column.page === "choose"
        symbol: "bubble.left.and.bubble.right.fill"
        tint: "blue"
        title: qsTr("Choose a Conversation")
        message: qsTr("Pick a conversation to read it, then export it as evidence.")
    }
    // Keyed by the conversation's id: another conversation gets a fresh
    // thread view, with its own scroll position.
    Loader {
        id: threadLoader
        objectName: "threadLoader"
        anchors.fill: parent
        active: column.page === "thread"
        property string conversationKey: column.session && column.session.thread
                                         ? column.session.thread.conversationKey : ""
        onConversationKeyChanged: {
            if (!active) return
            active = false
            active = Qt.binding(() => column.page === "thread")
        }
        sourceComponent: ThreadView {
            thread: column.session.thread
            onExportRequested: (thread) => column.appModel.exportController.begin(thread)
        }
    }
}
