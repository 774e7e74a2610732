import QtQuick
import Quorvance.Models
import Quorvance.Ui

// The right column: the selected conversation's thread, a prompt to choose
// one, an empty area while the backup is not open, or the welcome page.
Rectangle {
    id: column
    property AppModel appModel
    // The window's own export, which the thread's Export command starts.
    property ExportController exports

    readonly property int page: appModel ? appModel.detailPage : DetailPage.Welcome

    color: Colors.window

    WelcomeView {
        anchors.fill: parent
        visible: column.page === DetailPage.Welcome
    }
    EmptyState {
        anchors.fill: parent
        visible: column.page === DetailPage.Choose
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
        // The model's values are read directly, never through this column's
        // properties: those may not have followed the model yet.
        active: column.appModel !== null && column.appModel.detailPage === DetailPage.Thread
        property string conversationKey: column.appModel && column.appModel.shownThread
                                         ? column.appModel.shownThread.conversationKey : ""
        onConversationKeyChanged: {
            if (!active) return
            active = false
            active = Qt.binding(() => column.appModel !== null && column.appModel.detailPage === DetailPage.Thread)
        }
        sourceComponent: ThreadView {
            // The linter does not follow ids out of a component: the column
            // reached once, through a typed property.
            readonly property DetailColumn owner: column // qmllint disable unqualified
            thread: owner.appModel.shownThread
            onExportRequested: (thread) => { if (owner.exports) owner.exports.begin(thread) }
        }
    }
}
