import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models
import Quorvance.Ui

// The window's action button: a capsule in one of three kinds (Prominent,
// Standard, Destructive), compact or regular. Disabled it fades to 0.45;
// pressed it dims and shrinks a little. Its label sits in the middle however
// wide the button is stretched. With the keyboard focus it shows the focus
// ring, and Return, Enter and Space press it.
Button {
    id: pill
    enum Kind { Prominent, Standard, Destructive }
    property int kind: PillButton.Standard
    property bool compact: false
    // An optional symbol before the title.
    property string symbol
    // A small spinner before the title while the button's action is under way.
    property bool busy: false

    readonly property color labelColor: kind === PillButton.Prominent ? "white"
                                       : kind === PillButton.Destructive ? Colors.systemRed : Colors.primaryText
    // 0 at rest, 1 pressed; animated so that press and release ease out.
    property real pressing: down ? 1 : 0
    Behavior on pressing { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

    opacity: enabled ? 1 - 0.22 * pressing : 0.45
    scale: 1 - 0.02 * pressing
    font.pointSize: Design.points(compact ? 12 : 13)
    font.weight: Font.Medium
    leftPadding: compact ? 11 : 14
    rightPadding: compact ? 11 : 14
    topPadding: 0
    bottomPadding: 0
    implicitHeight: compact ? 26 : 30
    height: implicitHeight
    hoverEnabled: true

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // The content takes its size from the label by its id, so it is made at
    // once rather than deferred: one default of the style made and dropped.
    contentItem: Item { // qmllint disable deferred-property-id
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Row {
            id: label
            anchors.centerIn: parent
            spacing: pill.busy ? 6 : 5
            MiniSpinner {
                objectName: "buttonSpinner"
                visible: pill.busy
                color: pill.labelColor
                width: pill.compact ? 11 : 12
                height: width
                anchors.verticalCenter: parent.verticalCenter
            }
            Symbol {
                visible: pill.symbol !== ""
                name: pill.symbol
                size: pill.compact ? 12 : 13
                color: pill.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: pill.text
                textFormat: Text.PlainText
                font: pill.font
                color: pill.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        radius: height / 2
        color: pill.kind === PillButton.Prominent ? Colors.accent : Colors.cardRaised
        border.width: 0.5
        border.color: pill.kind === PillButton.Prominent ? Qt.rgba(1, 1, 1, 0.12) : Colors.cardBorder
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: pill.kind === PillButton.Prominent
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.18) }
                GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0) }
            }
        }
        FocusRing {
            showing: pill.KeyboardFocus.visible
            cornerRadius: parent.radius
        }
    }
}
