import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Ui
import Quorvance.Models

// The screenshot program's gallery of the shared components and controls.
ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    color: Colors.window

    component Caption: Text {
        Layout.maximumWidth: 380
        wrapMode: Text.Wrap
        font.pointSize: 8
        color: Colors.tertiaryText
        textFormat: Text.PlainText
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 24

        // Tiles, avatars, texts.
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 380
            Layout.maximumWidth: 380
            spacing: 10

            Caption { text: "IconTile: ten tints, size 40; sizes 24 / 28 / 52" }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: ["blue", "indigo", "purple", "pink", "red", "orange", "yellow", "green", "teal", "graphite"]
                    IconTile {
                        required property string modelData
                        required property int index
                        size: 40
                        tint: modelData
                        symbol: ["iphone", "lock.fill", "film.fill", "waveform", "doc.richtext.fill", "doc.badge.ellipsis",
                                 "folder.fill", "bubble.left.and.bubble.right.fill", "archivebox.fill", "externaldrive.badge.xmark"][index]
                    }
                }
            }
            Row {
                spacing: 12
                IconTile { size: 24; symbol: "folder.fill.badge.plus"; tint: "blue" }
                IconTile { size: 28; symbol: "iphone"; tint: "blue" }
                IconTile { size: 52; symbol: "cable.connector"; tint: "blue"; extraShadowStrength: 0.25; extraShadowBlur: 10; extraShadowY: 4 }
                AppIcon { size: 52 }
            }

            Caption { text: "Avatar 38: initials, tints by title, \"#\", group; sizes 30 / 64" }
            Row {
                spacing: 10
                Avatar { title: "Book Club"; size: 38 }
                Avatar { title: "Bike Crew"; size: 38 }
                Avatar { title: "Émile Zola"; size: 38 }
                Avatar { title: "straße Team"; size: 38 }
                Avatar { title: "+1 555 0100"; size: 38 }
                Avatar { title: "Family"; isGroup: true; size: 38 }
                Avatar { title: "Ana"; size: 30 }
                Avatar { title: "Morgan Lee"; size: 64 }
            }

            Caption { text: "SectionHeader with and without trailing text" }
            SectionHeader { title: "Details"; trailing: "iOS 17.4" }
            SectionHeader { title: "Backup" }

            Caption { text: "Data texts: plain, with emoji; tooltip" }
            PlainText {
                objectName: "htmlText"
                text: "<b>x</b><img src='http://127.0.0.1:9/p.png'>"
                Layout.fillWidth: true
            }
            PlainText {
                text: "Dinner at 8? 🍝🎉 Sounds good 👍"
                Layout.fillWidth: true
            }
            Item {
                implicitHeight: 44
                Layout.fillWidth: true
                PlainToolTip {
                    visible: true
                    delay: 0
                    x: 0
                    y: 4
                    text: "Delivered Mar 12, 2024 at 3:07:12 PM <i>plain</i>"
                }
            }

            Caption { text: "EmptyState" }
            EmptyState {
                Layout.fillWidth: true
                Layout.preferredHeight: 190
                symbol: "exclamationmark.triangle.fill"
                tint: "orange"
                title: "Couldn't Open Backup"
                message: "Manifest.db is damaged or not a database."
            }
        }

        // Cards, rows, wells, fields.
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 400
            Layout.maximumWidth: 400
            spacing: 10

            Caption { text: "Card with CardRows (detail / none) and CardDividers" }
            Card {
                padding: 0
                CardRow { title: "Name"; PlainText { text: "Ana's iPhone"; color: Colors.secondaryText } }
                CardDivider { inset: 14 }
                CardRow {
                    title: "Encrypt local backup"
                    detail: "Backups of this iPhone are encrypted and need their password to be opened."
                    PillButton { text: "Open"; compact: true }
                }
                CardDivider { inset: 14 }
                CardRow { title: "Serial"; PlainText { text: "F2LXK0QJHG7F"; font.family: Design.monoFont; color: Colors.secondaryText } }
            }
            Card {
                padding: 14
                PlainText { text: "Padding 14; narrow content stays leading." }
            }

            Caption { text: "FieldColumn, text fields (empty, typed, mono), Well" }
            FieldColumn {
                label: "Matter"
                StyledTextField { Layout.fillWidth: true; placeholderText: "Smith v. Jones" }
            }
            FieldColumn {
                label: "Prepared by"
                StyledTextField { Layout.fillWidth: true; text: "Dana Whitfield, Paralegal" }
            }
            FieldColumn {
                label: "Bates prefix (monospaced)"
                StyledTextField { Layout.fillWidth: true; mono: true; text: "DEF-000110" }
            }
            Well {
                PlainText {
                    text: "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
                    font.family: Design.monoFont
                    wrapMode: Text.WrapAnywhere
                    Layout.fillWidth: true
                }
            }
        }

        // Controls.
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 390
            Layout.maximumWidth: 390
            spacing: 10

            Caption { text: "SearchField: empty, with text (clear button)" }
            SearchField { Layout.fillWidth: true; prompt: "Search" }
            SearchField { Layout.fillWidth: true; prompt: "Search"; text: "dinner" }

            Caption { text: "PillButton: prominent / standard / destructive; regular and compact; enabled, pressed, disabled" }
            Grid {
                columns: 2
                columnSpacing: 8
                rowSpacing: 8
                Repeater {
                    model: [
                        { kind: PillButton.Prominent, compact: false }, { kind: PillButton.Prominent, compact: true },
                        { kind: PillButton.Standard, compact: false }, { kind: PillButton.Standard, compact: true },
                        { kind: PillButton.Destructive, compact: false }, { kind: PillButton.Destructive, compact: true }
                    ]
                    Row {
                        id: pills
                        required property var modelData
                        spacing: 6
                        PillButton { kind: pills.modelData.kind; compact: pills.modelData.compact; text: "Export"; symbol: pills.modelData.kind === PillButton.Prominent ? "square.and.arrow.up" : "" }
                        PillButton { kind: pills.modelData.kind; compact: pills.modelData.compact; text: "Down"; down: true }
                        PillButton { kind: pills.modelData.kind; compact: pills.modelData.compact; text: "Off"; enabled: false }
                    }
                }
            }

            Caption { text: "SelectableRow: plain, hovered, selected" }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: rows.implicitHeight + 16
                color: Colors.sidebar
                radius: 8
                Column {
                    id: rows
                    x: 8
                    y: 8
                    width: parent.width - 16
                    spacing: 2
                    Repeater {
                        model: [
                            { name: "Ana Lopez", detail: "Mar 5, 2024 · iOS 17.4", selected: false, hovered: false },
                            { name: "Book Club", detail: "Yesterday", selected: false, hovered: true },
                            { name: "Morgan Lee", detail: "Tuesday", selected: true, hovered: false }
                        ]
                        SelectableRow {
                            id: sample
                            required property var modelData
                            // The linter does not follow ids out of a delegate.
                            width: rows.width // qmllint disable unqualified
                            objectName: modelData.hovered ? "hoveredRow" : ""
                            isSelected: modelData.selected
                            RowLayout {
                                width: parent.width
                                spacing: 10
                                Avatar { title: sample.modelData.name; size: 30 }
                                ColumnLayout {
                                    spacing: 1
                                    Layout.fillWidth: true
                                    PlainText { text: sample.modelData.name; font.weight: sample.modelData.selected ? Font.DemiBold : Font.Normal; Layout.fillWidth: true }
                                    PlainText { text: sample.modelData.detail; size: 11; color: Colors.secondaryText; Layout.fillWidth: true }
                                }
                            }
                        }
                    }
                }
            }

            Caption { text: "OpenBackupButton (sidebar style)" }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 48
                color: Colors.sidebar
                radius: 8
                // The platform's Open keys: the linter does not know StandardKey.
                OpenBackupButton { anchors.fill: parent; anchors.margins: 6; action: Action { shortcut: StandardKey.Open } } // qmllint disable unqualified
            }
        }
    }
}
