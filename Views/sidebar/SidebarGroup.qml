import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models
import Quorvance.Ui

// One titled group of the sidebar, with an optional small action button at
// the end of its header.
Column {
    id: group
    property string title
    property string actionSymbol        // empty: no action
    property string actionHelp
    signal action()
    default property alias rows: body.data

    width: parent ? parent.width : implicitWidth
    spacing: 2

    Item {
        width: parent.width
        height: header.implicitHeight + 4
        PlainText {
            id: header
            x: 10
            text: group.title
            size: 11
            font.weight: Font.DemiBold
            color: Colors.tertiaryText
        }
        AbstractButton {
            id: actionButton
            objectName: "groupAction"
            visible: group.actionSymbol.length > 0
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: header.verticalCenter
            width: 16
            height: 16
            contentItem: Symbol {
                name: group.actionSymbol
                size: 10.5
                color: Colors.tertiaryText
            }
            background: Item {
                FocusRing {
                    showing: actionButton.KeyboardFocus.visible
                    cornerRadius: 4
                }
            }
            onClicked: group.action()
            PlainToolTip {
                visible: actionButton.hovered && group.actionHelp.length > 0
                text: group.actionHelp
            }
        }
    }
    Column {
        id: body
        width: parent.width
        spacing: 2
    }
}
