import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// Page Numbering: Bates numbers, page numbers or none, with the first page's number.
ColumnLayout {
    id: section
    required property ExportModel exportModel
    readonly property int mode: exportModel.numberingMode

    spacing: 8
    Layout.fillWidth: true

    SectionHeader { title: qsTr("Page Numbering") }
    Card {
        padding: 0
        CardRow {
            title: qsTr("Number pages with")
            SegmentedControl {
                objectName: "numberingPicker"
                value: section.mode
                options: [{ label: qsTr("Bates"), value: NumberingMode.Bates, name: "bates" },
                          { label: qsTr("Page numbers"), value: NumberingMode.Pages, name: "pages" },
                          { label: qsTr("None"), value: NumberingMode.NoNumbers, name: "none" }]
                onPicked: value => section.exportModel.numberingMode = value
            }
        }
        CardDivider { inset: 14; visible: section.mode !== NumberingMode.NoNumbers }
        RowLayout {
            objectName: "batesFields"
            visible: section.mode === NumberingMode.Bates
            spacing: 0
            Layout.margins: 14
            Layout.fillWidth: true
            FieldColumn {
                label: qsTr("Prefix")
                Layout.rightMargin: 14
                Layout.alignment: Qt.AlignTop
                StyledTextField {
                    objectName: "batesPrefixField"
                    mono: true
                    placeholderText: "SMITH"
                    text: section.exportModel.batesPrefix
                    onTextEdited: section.exportModel.batesPrefix = text
                    Layout.fillWidth: true
                }
            }
            ColumnRule {}
            FieldColumn {
                label: qsTr("Start at")
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.alignment: Qt.AlignTop
                NumberField {
                    objectName: "batesStartField"
                    value: section.exportModel.batesStart
                    onEdited: number => section.exportModel.batesStart = number
                    Layout.fillWidth: true
                }
            }
            ColumnRule {}
            FieldColumn {
                label: qsTr("Digits")
                Layout.leftMargin: 14
                Layout.alignment: Qt.AlignTop
                Rectangle {
                    color: Colors.field
                    radius: 7
                    implicitHeight: 28
                    Layout.fillWidth: true
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 2
                        spacing: 6
                        PlainText {
                            objectName: "digitsText"
                            text: String(section.exportModel.batesDigits)
                            size: 13
                            font.family: Design.monoFont
                            Layout.fillWidth: true
                        }
                        Stepper {
                            objectName: "digitsStepper"
                            value: section.exportModel.batesDigits
                            from: 3
                            to: 10
                            onStepped: number => section.exportModel.batesDigits = number
                        }
                    }
                }
            }
        }
        NumberingPreview {
            visible: section.mode === NumberingMode.Bates
            bates: true
            number: section.exportModel.numberingPreview
            caption: qsTr("Stamped bottom-right on every page, cover included. The CSV records each message's page.")
        }
        CardRow {
            visible: section.mode === NumberingMode.Pages
            title: qsTr("Start at page")
            detail: qsTr("Continue another document's pagination — e.g. start at 37 if this follows page 36.")
            NumberField {
                objectName: "pageStartField"
                width: 90
                value: section.exportModel.pageStart
                onEdited: number => section.exportModel.pageStart = number
            }
        }
        NumberingPreview {
            visible: section.mode === NumberingMode.Pages
            number: section.exportModel.numberingPreview
            caption: qsTr("Printed bottom-right on every page, counting up from here.")
        }
    }
}
