import QtQuick
import Quorvance.Models
import Quorvance.Ui

// The middle column of a selected backup, by its session's state. A backup
// that needs no password is opened as soon as the column shows it closed.
Rectangle {
    id: column
    property SessionModel session

    readonly property int state: session ? session.state : -1
    // The page shown; a fresh one for each state and each backup, so that the
    // password prompt starts empty, focused and unshaken after every attempt
    // and never offers one backup's typed password to another.
    readonly property Component pageComponent: {
        switch (state) {
        case SessionModel.Opening: return openingPage
        case SessionModel.NeedsPassword: return passwordPage
        case SessionModel.Open: return openPage
        case SessionModel.Failed: return failedPage
        case SessionModel.Closed: return closedPage
        default: return null
        }
    }

    color: Colors.window

    Loader {
        id: pageLoader
        objectName: "backupPage"
        anchors.fill: parent
        sourceComponent: column.pageComponent
    }
    onSessionChanged: {
        pageLoader.sourceComponent = null
        pageLoader.sourceComponent = Qt.binding(() => column.pageComponent)
    }

    Component {
        id: closedPage
        Rectangle {
            objectName: "closedPage"
            color: Colors.window
            // Not from inside the state change that made this page.
            Component.onCompleted: {
                const session = column.session
                Qt.callLater(() => {
                    if (session && session.state === SessionModel.Closed) session.openWithoutPassword()
                })
            }
        }
    }

    Component {
        id: openingPage
        Rectangle {
            id: opening
            objectName: "openingPage"
            // The linter does not follow ids out of a component: the column
            // reached once, through a typed property.
            readonly property BackupColumn owner: column // qmllint disable unqualified
            readonly property bool encrypted: owner.session && owner.session.encrypted
            color: Colors.window
            Column {
                anchors.centerIn: parent
                spacing: 14
                IconTile {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: opening.encrypted ? "lock.open.fill" : "archivebox.fill"
                    tint: opening.encrypted ? "indigo" : "teal"
                    size: 44
                    extraShadowStrength: 0.25
                    extraShadowBlur: 8
                    extraShadowY: 3
                }
                ProgressRing { anchors.horizontalCenter: parent.horizontalCenter; width: 18; height: 18 }
                PlainText {
                    objectName: "openingText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: opening.encrypted ? qsTr("Decrypting backup…") : qsTr("Opening backup…")
                    size: 12.5
                    color: Colors.secondaryText
                }
            }
        }
    }

    Component {
        id: passwordPage
        PasswordView {
            objectName: "passwordView"
            // The linter does not follow ids out of a component: the column
            // reached once, through a typed property.
            readonly property BackupColumn owner: column // qmllint disable unqualified
            session: owner.session
        }
    }

    Component {
        id: openPage
        ConversationListView {
            objectName: "openPage"
            // The linter does not follow ids out of a component: the column
            // reached once, through a typed property.
            readonly property BackupColumn owner: column // qmllint disable unqualified
            session: owner.session
        }
    }

    Component {
        id: failedPage
        EmptyState {
            objectName: "failedPage"
            symbol: "exclamationmark.triangle.fill"
            tint: "orange"
            title: qsTr("Couldn't Open Backup")
            // The linter does not follow ids out of a component: the column
            // reached once, through a typed property.
            readonly property BackupColumn owner: column // qmllint disable unqualified
            message: owner.session ? owner.session.failureMessage : ""
        }
    }
}
