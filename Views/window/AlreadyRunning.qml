import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// What a second start of the program shows before it stops: the running one
// keeps its opened backups in the work folder, which this one must not touch.
Window {
    id: notice
    title: "Quorvance"
    width: 380
    height: content.implicitHeight + 40
    minimumWidth: 380
    maximumWidth: 380
    visible: true
    color: Colors.window

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        RowLayout {
            spacing: 12
            AppIcon { size: 44 }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                PlainText {
                    text: qsTr("Quorvance is already running.")
                    size: 13
                    font.weight: Font.DemiBold
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                PlainText {
                    text: qsTr("Use its window; only one can run at a time.")
                    size: 12
                    color: Colors.secondaryText
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
            }
        }
        PillButton {
            Layout.alignment: Qt.AlignRight
            kind: PillButton.Prominent
            text: qsTr("OK")
            focus: true
            onClicked: Qt.quit()
            Keys.onReturnPressed: Qt.quit()
            Keys.onEscapePressed: Qt.quit()
        }
    }
}
