import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// The export sheet after a finished export: the package's facts, the PDF's
// hash with a copy button, Show in Folder, Open PDF and Done.
ColumnLayout {
    id: view
    // Of the export model: the summary with the texts that the card shows.
    property finishedFacts summary
    signal doneRequested()

    property bool copied: false
    property bool appeared: false

    spacing: 18
    Component.onCompleted: appearTimer.start()
    // The sheet gives the face the keyboard as it appears; it goes on to
    // Done, the default button, shown focused so that it is plain what Return
    // and Space will do.
    onActiveFocusChanged: if (activeFocus) doneButton.forceActiveFocus(Qt.TabFocusReason)
    Timer {
        id: appearTimer
        interval: 50
        onTriggered: view.appeared = true
    }

    component FactRow: ColumnLayout {
        id: fact
        property string label
        property string value
        property bool mono: false
        property bool first: false
        spacing: 0
        Layout.fillWidth: true
        CardDivider { inset: 14; visible: !fact.first }
        RowLayout {
            Layout.preferredHeight: 38
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.fillWidth: true
            PlainText {
                objectName: "factLabel"
                text: fact.label
                size: 13
            }
            Item { Layout.fillWidth: true }
            TextEdit {
                objectName: "factValue"
                text: fact.value
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font.family: fact.mono ? Design.monoFont : Design.textFont
                font.pointSize: Design.points(fact.mono ? 12.5 : 13)
                font.weight: fact.mono ? Font.Medium : Font.Normal
                color: Colors.secondaryText
                selectionColor: Colors.accent
            }
        }
    }

    RowLayout {
        spacing: 12
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        Layout.topMargin: 22
        IconTile {
            symbol: "checkmark.seal.fill"
            tint: "green"
            size: 36
            extraShadowStrength: 0.25
            extraShadowBlur: 6
            extraShadowY: 2
            scale: view.appeared ? 1 : 0.6
            rotation: view.appeared ? 0 : -18
            Behavior on scale { NumberAnimation { duration: 500; easing.type: Easing.OutBack } }
            Behavior on rotation { NumberAnimation { duration: 500; easing.type: Easing.OutBack } }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            PlainText {
                text: qsTr("Export Complete")
                size: 15
                font.weight: Font.DemiBold
            }
            PlainText {
                objectName: "folderName"
                text: view.summary.folderName
                size: 12
                color: Colors.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
    }

    Card {
        objectName: "factCard"
        padding: 0
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        FactRow { first: true; label: ExportTexts.messages; value: view.summary.messages }
        FactRow { label: ExportTexts.pages; value: view.summary.pages }
        FactRow {
            visible: view.summary.exhibitShown
            label: ExportTexts.exhibit
            value: view.summary.exhibit
        }
        FactRow {
            visible: view.summary.numberingShown
            label: view.summary.numberingLabel
            value: view.summary.numberingRange
            mono: true
        }
        FactRow { label: ExportTexts.attachments; value: view.summary.attachments }
        CardDivider { inset: 14 }
        RowLayout {
            Layout.preferredHeight: 38
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.fillWidth: true
            PlainText { text: qsTr("PDF/A-2b"); size: 13 }
            Item { Layout.fillWidth: true }
            Row {
                objectName: "conforms"
                visible: view.summary.pdfA
                spacing: 4
                Symbol { name: "checkmark.circle.fill"; size: 12.5; color: Colors.success }
                PlainText { text: qsTr("Conforms"); size: 12.5; font.weight: Font.Medium; color: Colors.success }
            }
            PlainText {
                objectName: "pdfAIssue"
                visible: !view.summary.pdfA
                text: view.summary.pdfAIssue
                size: 12
                color: Colors.secondaryText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.maximumWidth: 380
            }
        }
    }

    ColumnLayout {
        spacing: 8
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        SectionHeader { title: ExportTexts.pdfDigest; trailing: ExportTexts.pdfDigestAlso }
        Well {
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                TextEdit {
                    id: hash
                    objectName: "hashText"
                    text: view.summary.pdfSha256
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    font.family: Design.monoFont
                    // Shrinks to 0.8 of its size before it would be cut.
                    font.pointSize: Design.points(11.5) * Math.max(0.8, Math.min(1, availableWidth / Math.max(1, fullWidth.advanceWidth)))
                    readonly property real availableWidth: parent.width - 10 - copyButton.width
                    color: Colors.primaryText
                    selectionColor: Colors.accent
                    clip: true
                    Layout.fillWidth: true
                    TextMetrics {
                        id: fullWidth
                        font.family: Design.monoFont
                        font.pointSize: Design.points(11.5)
                        text: hash.text
                    }
                }
                AbstractButton {
                    id: copyButton
                    objectName: "copyHashButton"
                    implicitWidth: 20
                    implicitHeight: 20
                    hoverEnabled: true
                    onClicked: {
                        Platform.copyText(view.summary.pdfSha256)
                        view.copied = true
                    }
                    background: Item {
                        FocusRing {
                            showing: copyButton.KeyboardFocus.visible
                            cornerRadius: 4
                        }
                    }
                    contentItem: Symbol {
                        objectName: "copyHashSymbol"
                        name: view.copied ? "checkmark" : "doc.on.doc"
                        size: 13
                        color: view.copied ? Colors.success : Colors.secondaryText
                    }
                    PlainToolTip {
                        visible: copyButton.hovered
                        text: qsTr("Copy hash")
                    }
                }
            }
        }
    }

    RowLayout {
        spacing: 8
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        Layout.bottomMargin: 22
        PillButton {
            objectName: "revealButton"
            text: qsTr("Show in Folder")
            symbol: "folder"
            onClicked: Platform.reveal(view.summary.pdfPath)
        }
        PillButton {
            objectName: "openPdfButton"
            text: qsTr("Open PDF")
            symbol: "doc.richtext"
            onClicked: Platform.openFile(view.summary.pdfPath)
        }
        Item { Layout.fillWidth: true }
        PillButton {
            id: doneButton
            objectName: "doneButton"
            kind: PillButton.Prominent
            text: qsTr("Done")
            onClicked: view.doneRequested()
        }
    }
}
