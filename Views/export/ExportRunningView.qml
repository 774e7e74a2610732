import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// The export sheet while the export runs: the five phases with their marks,
// the overall bar, and Cancel. While the program quits it says that the export
// is being cancelled, and Cancel is disabled: there is nothing left to ask.
ColumnLayout {
    id: view
    // Of the export model: the title and subtitle, the phases' labels, each
    // one's mark, the bar, the current phase's percentage and whether Cancel
    // still applies.
    property exportProgress progress
    // The model's beat: the spinner steps on it, in the frames the progress draws.
    property int beat: -1
    signal cancelRequested()

    spacing: 18

    SheetHeader {
        symbol: "gearshape.2.fill"
        tint: "blue"
        title: view.progress.title
        subtitle: view.progress.subtitle
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        Layout.topMargin: 22
    }

    Card {
        padding: 0
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        // One row per phase, fixed: no row is made or destroyed while the
        // export runs.
        PhaseRow { index: 0; progress: view.progress; beat: view.beat }
        PhaseRow { index: 1; progress: view.progress; beat: view.beat }
        PhaseRow { index: 2; progress: view.progress; beat: view.beat }
        PhaseRow { index: 3; progress: view.progress; beat: view.beat }
        PhaseRow { index: 4; progress: view.progress; beat: view.beat }
    }

    ProgressBar {
        id: bar
        objectName: "exportBar"
        from: 0
        to: 1
        value: view.progress.bar
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        Layout.fillWidth: true
        background: Rectangle { implicitHeight: 4; radius: 2; color: Colors.field }
        contentItem: Item {
            implicitHeight: 4
            Rectangle {
                width: bar.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Colors.accentDeep
            }
        }
    }

    RowLayout {
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        Layout.bottomMargin: 22
        Item { Layout.fillWidth: true }
        PillButton {
            objectName: "cancelExportButton"
            text: qsTr("Cancel")
            enabled: view.progress.canCancel
            onClicked: view.cancelRequested()
        }
    }

    // One phase: its mark (done, underway, later), its name and, while it is
    // underway, the share of it done.
    component PhaseRow: ColumnLayout {
        id: row
        required property int index
        required property exportProgress progress
        required property int beat
        readonly property string label: progress.labels[index] ?? ""
        readonly property int mark: progress.mark(index)
        readonly property bool current: mark === ExportPhase.Underway
        objectName: "phaseRow" + index
        spacing: 0
        Layout.fillWidth: true
        CardDivider { inset: 46; visible: row.index > 0 }
        RowLayout {
            spacing: 12
            Layout.preferredHeight: 40
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.fillWidth: true
            Item {
                implicitWidth: 20
                implicitHeight: 20
                Symbol {
                    anchors.centerIn: parent
                    name: "checkmark.circle.fill"
                    size: 15
                    color: Colors.success
                    scale: row.mark === ExportPhase.Done ? 1 : 0.00001
                    opacity: row.mark === ExportPhase.Done ? 1 : 0
                    Behavior on scale { NumberAnimation { duration: 250; easing.type: Easing.OutBack } }
                    Behavior on opacity { NumberAnimation { duration: 200 } }
                }
                MiniSpinner {
                    objectName: "phaseSpinner"
                    anchors.centerIn: parent
                    visible: row.mark === ExportPhase.Underway
                    beat: row.beat
                    width: 16
                    height: 16
                    color: Colors.secondaryText
                }
                // Drawn in the secondary text colour: the well's border is
                // too faint to see on the card.
                Rectangle {
                    objectName: "phaseLaterRing"
                    anchors.centerIn: parent
                    visible: row.mark === ExportPhase.Later
                    width: 14
                    height: 14
                    radius: 7
                    color: "transparent"
                    border.width: 1.5
                    border.color: Colors.secondaryText
                }
            }
            PlainText {
                objectName: "phaseLabel"
                text: row.label
                size: 13
                font.weight: row.current ? Font.DemiBold : Font.Normal
                color: row.mark === ExportPhase.Later ? Colors.secondaryText : Colors.primaryText
            }
            Item { Layout.fillWidth: true }
            PlainText {
                objectName: "phasePercent"
                visible: row.current && row.progress.percentText !== ""
                text: visible ? row.progress.percentText : ""
                size: 11.5
                font.weight: Font.Medium
                color: Colors.secondaryText
            }
        }
    }
}
