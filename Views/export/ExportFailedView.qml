import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// The export sheet after a failed export: what went wrong, whether anything
// was left behind, Close and Back to Options.
ColumnLayout {
    id: view
    property string message
    // The partial folder the export could not remove; empty when none.
    property string leftBehindFolder
    signal closeRequested()
    signal backRequested()

    spacing: 18
    // The sheet gives the face the keyboard as it appears; it goes on to
    // Back to Options, the default button, shown focused so that it is plain
    // what Return and Space will do.
    onActiveFocusChanged: if (activeFocus) backButton.forceActiveFocus(Qt.TabFocusReason)

    SheetHeader {
        symbol: "exclamationmark.triangle.fill"
        tint: "orange"
        title: ExportTexts.failed
        subtitle: ExportTexts.failedSubtitle(view.leftBehindFolder)
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        Layout.topMargin: 22
    }
    Well {
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        TextEdit {
            objectName: "failureMessage"
            text: view.message
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: Design.monoFont
            font.pointSize: Design.points(12)
            color: Colors.primaryText
            selectionColor: Colors.accent
            Layout.fillWidth: true
        }
        TextEdit {
            objectName: "leftBehindText"
            visible: view.leftBehindFolder !== ""
            text: ExportTexts.leftBehind(view.leftBehindFolder)
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: Design.monoFont
            font.pointSize: Design.points(12)
            color: Colors.primaryText
            selectionColor: Colors.accent
            Layout.topMargin: 8
            Layout.fillWidth: true
        }
    }
    RowLayout {
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        Layout.bottomMargin: 22
        Item { Layout.fillWidth: true }
        PillButton {
            objectName: "closeButton"
            text: qsTr("Close")
            onClicked: view.closeRequested()
        }
        PillButton {
            id: backButton
            objectName: "backButton"
            kind: PillButton.Prominent
            text: qsTr("Back to Options")
            onClicked: view.backRequested()
        }
    }
}
