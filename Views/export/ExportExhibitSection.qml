import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// Exhibit: the label, the deponent and the stamp the cover will carry.
ColumnLayout {
    id: section
    required property ExportModel exportModel
    readonly property bool enabledExhibit: exportModel.exhibitEnabled
    // The warning has appeared: the form brings it into sight.
    signal revealRequested(Item item)

    spacing: 8
    Layout.fillWidth: true

    SectionHeader { title: qsTr("Exhibit") }
    Card {
        padding: 0
        CardRow {
            title: qsTr("Label as an exhibit")
            detail: qsTr("Adds an exhibit stamp to the cover, the label to every page header, and names the folder.")
            StyledSwitch {
                objectName: "exhibitSwitch"
                checked: section.enabledExhibit
                onToggled: section.exportModel.exhibitEnabled = checked
            }
        }
        CardDivider { inset: 14; visible: section.enabledExhibit }
        RowLayout {
            visible: section.enabledExhibit
            spacing: 0
            Layout.margins: 14
            Layout.fillWidth: true
            FieldColumn {
                label: qsTr("Exhibit")
                Layout.fillWidth: false
                Layout.preferredWidth: 140
                Layout.rightMargin: 14
                Layout.alignment: Qt.AlignTop
                StyledTextField {
                    objectName: "exhibitLabelField"
                    placeholderText: "A"
                    text: section.exportModel.exhibitLabel
                    onTextEdited: section.exportModel.exhibitLabel = text
                    Layout.fillWidth: true
                }
            }
            ColumnRule {}
            FieldColumn {
                label: qsTr("Referred to in the affidavit of")
                Layout.leftMargin: 14
                Layout.alignment: Qt.AlignTop
                StyledTextField {
                    objectName: "affidavitField"
                    placeholderText: qsTr("Optional — adds the commissioner's jurat")
                    text: section.exportModel.affidavitOf
                    onTextEdited: section.exportModel.affidavitOf = text
                    Layout.fillWidth: true
                }
            }
        }
        WarningLine {
            id: exhibitWarning
            objectName: "exhibitWarning"
            visible: section.exportModel.exhibitLabelMissing
            onVisibleChanged: if (visible) section.revealRequested(exhibitWarning)
            text: qsTr("Enter the exhibit's letter or number.")
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 10
            Layout.fillWidth: true
        }
        Well {
            visible: section.exportModel.exhibitStampShown
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            ExhibitStampPreview {
                objectName: "stampPreview"
                line: section.exportModel.stampLine
                jurat: section.exportModel.stampJurat
                caption: section.exportModel.stampCaption
            }
        }
    }
}
