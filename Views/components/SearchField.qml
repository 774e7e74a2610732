import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// The search box: a magnifying glass, the field, and a clear button while there
// is any text (spaces too); the focus ring while the field has the keyboard.
Rectangle {
    id: search
    property string prompt
    property alias text: input.text
    readonly property alias input: input

    implicitHeight: 30
    implicitWidth: 200
    height: 30
    radius: height / 2
    color: Colors.field
    border.width: 0.5
    border.color: Colors.cardBorder

    FocusRing {
        showing: input.activeFocus
        cornerRadius: search.radius
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 7

        Symbol {
            name: "magnifyingglass"
            size: 12
            font.weight: Font.Medium
            color: Colors.secondaryText
        }
        TextField {
            id: input
            objectName: "searchInput"
            Layout.fillWidth: true
            Layout.fillHeight: true
            placeholderText: search.prompt
            placeholderTextColor: Colors.placeholderText
            color: Colors.primaryText
            selectionColor: Colors.accent
            selectedTextColor: "white"
            font.pointSize: Design.points(13)
            leftPadding: 0
            rightPadding: 0
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            background: null
        }
        Symbol {
            id: clearButton
            objectName: "clearButton"
            visible: search.text !== ""
            name: "xmark.circle.fill"
            size: 13
            color: Colors.tertiaryText
            TapHandler {
                onTapped: search.text = ""
            }
        }
    }
}
