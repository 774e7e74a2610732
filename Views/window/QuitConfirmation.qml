import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models
import Quorvance.Ui

// Asks before the program quits, or a window closes, while work runs that
// must not be cut off. The guard decides and gives the texts, which follow
// the work while the question is open; this only shows them and answers, in
// the window that asked (or in any window when none is named).
// Closed in any other way than by confirming (the keep button, Escape), it
// tells the guard that the work is to go on; it closes by itself once the
// guard's question is no longer open (a signal asked to quit).
Popup {
    id: confirmation
    objectName: "quitAlert"
    property QuitGuard quitGuard
    // The window this question belongs to.
    property var asker: null

    // Its texts; all empty while nothing runs.
    property quitQuestion question
    Binding on question { when: confirmation.quitGuard !== null; value: confirmation.quitGuard?.question }

    anchors.centerIn: parent
    width: 360
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20

    // The user confirmed: stop what runs, and quit (or close the window)
    // once it has ended.
    function accept() {
        quitGuard.confirm()
        close()
    }
    onClosed: if (quitGuard && !quitGuard.quitting) quitGuard.declineQuit()

    Connections {
        target: confirmation.quitGuard
        function onConfirmationNeeded(window) {
            if (!window || window === confirmation.asker) confirmation.open()
        }
        function onChanged() {
            if (!confirmation.quitGuard.questionOpen) confirmation.close()
        }
    }

    background: Rectangle {
        radius: 12
        color: Colors.cardRaised
        border.width: 0.5
        border.color: Colors.cardBorder
    }

    contentItem: Column {
        spacing: 10
        PlainText {
            width: parent.width
            text: confirmation.question.title
            size: 13
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
        }
        PlainText {
            width: parent.width
            text: confirmation.question.message
            size: 12
            wrapMode: Text.WordWrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            PillButton {
                objectName: "keepWorking"
                text: confirmation.question.keepLabel
                onClicked: confirmation.close()
            }
            PillButton {
                objectName: "stopAndQuit"
                kind: PillButton.Destructive
                text: confirmation.question.stopLabel
                onClicked: confirmation.accept()
            }
        }
    }
}
