import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models
import Quorvance.Ui

// The prompt for an encrypted backup's password: a floating panel with the
// field, the wrong-password notice and Unlock. Made afresh for every prompt,
// so it starts empty; it takes the keyboard focus and, after a wrong
// password, shakes its field once. The session words the prompt and decides
// which passwords are tried.
Rectangle {
    id: view
    required property SessionModel session
    readonly property string prompt: session ? session.passwordPrompt : ""
    readonly property bool retry: session ? session.retry : false

    // Shakes requested so far, and the animated value that moves the field.
    property int shake: 0
    property real shakeAmount: 0
    readonly property alias password: field.text
    readonly property alias field: field
    readonly property alias unlockButton: unlock

    function go() { view.session.openWithPassword(field.text) }

    color: Colors.window

    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: Math.min(280, view.width - 32)
        height: content.implicitHeight + 44
        radius: 16
        color: Colors.card
        border.width: 0.5
        border.color: Colors.cardBorder

        SoftShadow {
            anchors.fill: parent
            z: -1
            cornerRadius: panel.radius
            blur: 20
            offsetY: 8
            strength: 0.18
        }

        Column {
            id: content
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 16

            IconTile {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: "lock.fill"
                tint: "indigo"
                size: 52
                extraShadowStrength: 0.3
                extraShadowBlur: 10
                extraShadowY: 4
            }
            Column {
                width: parent.width
                spacing: 5
                PlainText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Encrypted Backup")
                    size: 15
                    font.weight: Font.DemiBold
                }
                PlainText {
                    objectName: "passwordPrompt"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: view.prompt
                    size: 12
                    color: Colors.secondaryText
                }
            }
            Column {
                width: parent.width
                spacing: 8
                StyledTextField {
                    id: field
                    objectName: "passwordField"
                    width: parent.width
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    placeholderText: qsTr("Backup password")
                    transform: Translate { x: Math.sin(view.shakeAmount * Math.PI * 4) * 7 }
                    onAccepted: view.go()
                }
                Row {
                    objectName: "wrongPasswordNotice"
                    visible: view.retry
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 4
                    readonly property color warning: Qt.rgba(1, 107 / 255, 107 / 255, 1)
                    Symbol { name: "exclamationmark.circle.fill"; size: 11.5; color: parent.warning; anchors.verticalCenter: parent.verticalCenter }
                    PlainText {
                        text: qsTr("That password is incorrect.")
                        size: 11.5
                        font.weight: Font.Medium
                        color: parent.warning
                    }
                }
                PillButton {
                    id: unlock
                    objectName: "unlockButton"
                    width: parent.width
                    text: qsTr("Unlock")
                    kind: PillButton.Prominent
                    enabled: view.session !== null && view.session.canUnlockWith(field.length)
                    onClicked: view.go()
                }
            }
            PlainText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("This isn't the iPhone passcode or Apple Account password. If it's lost, the backup can't be read.")
                size: 11
                color: Colors.tertiaryText
            }
        }
    }

    NumberAnimation {
        id: shaking
        target: view
        property: "shakeAmount"
        duration: 400
        easing.type: Easing.Linear
    }

    Component.onCompleted: {
        field.forceActiveFocus()
        if (retry) {
            shake += 1
            shaking.from = shakeAmount
            shaking.to = shake
            shaking.restart()
        }
    }
}
