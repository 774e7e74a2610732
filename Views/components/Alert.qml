import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quorvance.Models
import Quorvance.Ui

// An alert over the window: a title, a text and an OK button, in the window's
// colours. Return, Enter and Space press OK; Escape closes it as well.
Popup {
    id: alert
    property string title
    property string message

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 340
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20

    onOpened: ok.forceActiveFocus()

    background: Rectangle {
        radius: 12
        color: Colors.cardRaised
        border.width: 0.5
        border.color: Colors.cardBorder
    }

    // Opening focuses the OK button by its id, so the content is made at once
    // rather than deferred: one default of the style made and dropped.
    contentItem: Column { // qmllint disable deferred-property-id
        spacing: 10
        Keys.onReturnPressed: alert.close()
        Keys.onEnterPressed: alert.close()
        Keys.onSpacePressed: alert.close()
        Row {
            width: parent.width
            spacing: 10
            IconTile {
                id: icon
                symbol: "exclamationmark.triangle.fill"
                tint: "orange"
                size: 32
            }
            Column {
                width: parent.width - icon.width - parent.spacing
                spacing: 6
                PlainText {
                    objectName: "alertTitle"
                    width: parent.width
                    text: alert.title
                    size: 13
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                PlainText {
                    objectName: "alertMessage"
                    width: parent.width
                    text: alert.message
                    size: 12
                    color: Colors.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }
        PillButton {
            id: ok
            objectName: "alertOk"
            anchors.right: parent.right
            kind: PillButton.Prominent
            text: qsTr("OK")
            onClicked: alert.close()
        }
    }
}
