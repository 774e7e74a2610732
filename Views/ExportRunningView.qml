import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models

// The export sheet while the export runs: the five phases with their marks,
// the overall bar, and Cancel. While the program quits it says that the export
// is being cancelled, and Cancel is disabled: there is nothing left to ask.
ColumnLayout {
    id: view
    // 1 reading .. 5 verifying.
    property int phase: 1
    // The share of the current phase done, or undefined while unknown.
    property var fraction
    // The user quit while the export ran: it is being stopped.
    property bool stopping: false
    signal cancelRequested()

    readonly property var labels: ["Read messages", "Copy and hash attachments", "Lay out pages", "Write PDF and CSV",
                                   "Hash every file"]
    // A fraction that can be shown: a finite number from 0 on.
    readonly property bool hasFraction: typeof fraction === "number" && isFinite(fraction) && fraction >= 0
    readonly property int position: phase >= 1 && phase <= labels.length ? phase - 1 : 0
    readonly property real progress: (position + (hasFraction ? Math.min(fraction, 1) : 0.5)) / labels.length
    readonly property string percentText: hasFraction ? Math.trunc(Math.min(fraction, 1e6) * 100) + "%" : ""

    spacing: 18

    SheetHeader {
        symbol: "gearshape.2.fill"
        tint: "blue"
        title: view.stopping ? "Cancelling…" : "Exporting"
        subtitle: view.stopping ? "Quorvance quits once the export has stopped."
                                : "Keep this window open until the package is written."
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
        PhaseRow { index: 0; label: view.labels[0]; position: view.position; percent: view.percentText }
        PhaseRow { index: 1; label: view.labels[1]; position: view.position; percent: view.percentText }
        PhaseRow { index: 2; label: view.labels[2]; position: view.position; percent: view.percentText }
        PhaseRow { index: 3; label: view.labels[3]; position: view.position; percent: view.percentText }
        PhaseRow { index: 4; label: view.labels[4]; position: view.position; percent: view.percentText }
    }

    ProgressBar {
        id: bar
        objectName: "exportBar"
        from: 0
        to: 1
        value: view.progress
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
                color: Colors.accent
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
            enabled: !view.stopping
            onClicked: view.cancelRequested()
        }
    }

    // One phase: its mark (done, underway, later), its name and, while it is
    // underway, the share of it done.
    component PhaseRow: ColumnLayout {
        id: row
        required property int index
        required property string label
        // The phase under way (0-based).
        required property int position
        required property string percent
        readonly property bool current: index === position
        readonly property string mark: index < position ? "done" : current ? "underway" : "later"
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
                    scale: row.mark === "done" ? 1 : 0.00001
                    opacity: row.mark === "done" ? 1 : 0
                    Behavior on scale { NumberAnimation { duration: 250; easing.type: Easing.OutBack } }
                    Behavior on opacity { NumberAnimation { duration: 200 } }
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: row.mark === "underway"
                    running: visible
                    width: 16
                    height: 16
                    padding: 0
                }
                Rectangle {
                    anchors.centerIn: parent
                    visible: row.mark === "later"
                    width: 14
                    height: 14
                    radius: 7
                    color: "transparent"
                    border.width: 1.5
                    border.color: Colors.wellBorder
                }
            }
            PlainText {
                objectName: "phaseLabel"
                text: row.label
                size: 13
                font.weight: row.current ? Font.DemiBold : Font.Normal
                color: row.index > row.position ? Colors.secondaryText : Colors.primaryText
            }
            Item { Layout.fillWidth: true }
            PlainText {
                objectName: "phasePercent"
                visible: row.current && row.percent !== ""
                text: visible ? row.percent : ""
                size: 11.5
                font.weight: Font.Medium
                color: Colors.secondaryText
            }
        }
    }
}
