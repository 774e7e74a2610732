import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// The export sheet while the options are edited: the conversation, the four
// option sections in a scrolling column, and the footer that starts the export.
ColumnLayout {
    id: form
    required property ExportModel exportModel
    // The options column's height when the window leaves room for it.
    property real optionsHeight: 470
    // The sheet's corner radius and border width, which the footer keeps.
    property real frameRadius: 0
    property real frameBorder: 0
    signal dismissRequested()
    signal exportRequested()

    spacing: 0

    // A warning that just appeared, or the row of the control that the
    // keyboard reached, to be kept in sight while the layouts place it, until
    // the user scrolls or it goes.
    property Item revealTarget: null
    function reveal(item) {
        revealTarget = item
        Qt.callLater(bringIntoSight)
    }
    function bringIntoSight() {
        const item = revealTarget
        const flickable = scroller.contentItem as Flickable
        if (!item || !flickable) return
        if (!item.visible) {
            revealTarget = null
            return
        }
        const margin = 12
        const top = item.mapToItem(flickable.contentItem, 0, 0).y - margin
        const bottom = top + item.height + 2 * margin
        if (bottom > flickable.contentY + flickable.height)
            flickable.contentY = Math.max(0, Math.min(bottom - flickable.height, flickable.contentHeight - flickable.height))
        else if (top < flickable.contentY)
            // Near the start, the start itself, with the first section's title.
            flickable.contentY = top < 48 ? 0 : top
    }
    // The control that Tab (or a click) gives the keyboard comes into sight
    // with its row's title, or its field's label.
    Connections {
        target: form.Window.window
        function onActiveFocusItemChanged() {
            const control = form.Window.activeFocusItem
            let row = control
            let inside = false
            for (let node = control; node && !inside; node = node.parent) {
                if (node instanceof CardRow || node instanceof FieldColumn) row = node
                inside = node === options
            }
            if (inside) form.reveal(row)
        }
    }
    Connections {
        target: form.revealTarget
        function onYChanged() { form.bringIntoSight() }
        function onHeightChanged() { form.bringIntoSight() }
        function onVisibleChanged() { form.bringIntoSight() }
    }
    Connections {
        target: scroller.contentItem
        function onContentHeightChanged() { form.bringIntoSight() }
        function onMovementStarted() { form.revealTarget = null }
    }

    SheetHeader {
        symbol: "square.and.arrow.up.fill"
        tint: "blue"
        title: qsTr("Export Conversation")
        subtitle: form.exportModel.headerSubtitle
        Layout.leftMargin: 22
        Layout.rightMargin: 22
        Layout.topMargin: 20
        Layout.bottomMargin: 14
    }

    ScrollView {
        id: scroller
        objectName: "optionsScroller"
        Layout.fillWidth: true
        Layout.preferredHeight: form.optionsHeight
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: options
            width: scroller.availableWidth - 44
            x: 22
            spacing: 20

            // Messages.
            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Layout.bottomMargin: 0
                SectionHeader { title: qsTr("Messages") }
                Card {
                    padding: 0
                    CardRow {
                        title: qsTr("Period")
                        SegmentedControl {
                            objectName: "periodPicker"
                            value: form.exportModel.period
                            options: [{ label: qsTr("All messages"), value: ExportPeriod.All, name: "all" },
                                      { label: qsTr("Date range"), value: ExportPeriod.Range, name: "range" }]
                            onPicked: value => form.exportModel.period = value
                        }
                    }
                    CardDivider { inset: 14; visible: form.exportModel.period === ExportPeriod.Range }
                    RowLayout {
                        visible: form.exportModel.period === ExportPeriod.Range
                        spacing: 0
                        Layout.margins: 14
                        Layout.fillWidth: true
                        FieldColumn {
                            label: qsTr("From")
                            Layout.rightMargin: 14
                            DateField {
                                objectName: "fromField"
                                text: form.exportModel.fromText
                                onTextEdited: form.exportModel.fromText = text
                                Layout.fillWidth: true
                            }
                        }
                        ColumnRule {}
                        FieldColumn {
                            label: qsTr("Through")
                            Layout.leftMargin: 14
                            DateField {
                                objectName: "throughField"
                                text: form.exportModel.throughText
                                onTextEdited: form.exportModel.throughText = text
                                Layout.fillWidth: true
                            }
                        }
                    }
                    // What is wrong with a date, or with their order.
                    WarningLine {
                        objectName: "rangeWarning"
                        visible: text !== ""
                        text: form.exportModel.rangeWarning
                        Layout.leftMargin: 14
                        Layout.rightMargin: 14
                        Layout.bottomMargin: 12
                        Layout.fillWidth: true
                    }
                }
            }

            ExportNumberingSection { exportModel: form.exportModel }
            ExportExhibitSection {
                exportModel: form.exportModel
                onRevealRequested: item => form.reveal(item)
            }

            // Document.
            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Layout.bottomMargin: 18
                SectionHeader { title: qsTr("Document") }
                Card {
                    padding: 0
                    CardRow {
                        title: qsTr("Matter")
                        StyledTextField {
                            objectName: "matterField"
                            width: 250
                            placeholderText: qsTr("Shown on the cover and headers")
                            text: form.exportModel.matter
                            onTextEdited: form.exportModel.matter = text
                        }
                    }
                    CardDivider { inset: 14 }
                    CardRow {
                        title: qsTr("Prepared by")
                        StyledTextField {
                            objectName: "preparedByField"
                            width: 250
                            placeholderText: qsTr("Optional")
                            text: form.exportModel.preparedBy
                            onTextEdited: form.exportModel.preparedBy = text
                        }
                    }
                    CardDivider { inset: 14 }
                    CardRow {
                        title: qsTr("Page size")
                        SegmentedControl {
                            objectName: "pageSizePicker"
                            value: form.exportModel.pageSize
                            options: [{ label: qsTr("US Letter"), value: PaperSize.Letter, name: "letter" },
                                      { label: qsTr("A4"), value: PaperSize.A4, name: "a4" }]
                            onPicked: value => form.exportModel.pageSize = value
                        }
                    }
                    CardDivider { inset: 14 }
                    CardRow {
                        title: qsTr("Time zone")
                        detail: qsTr("Every timestamp is shown in this zone; the CSV adds UTC.")
                        PopUpList {
                            objectName: "timeZonePicker"
                            width: 200
                            bounds: form
                            model: form.exportModel.timeZoneIDs
                            currentIndex: model.indexOf(form.exportModel.timeZoneID)
                            onActivated: index => form.exportModel.timeZoneID = model[index]
                        }
                    }
                    CardDivider { inset: 14 }
                    CardRow {
                        title: qsTr("Include original attachments")
                        detail: qsTr("Copied byte for byte into the package. They're hashed either way.")
                        StyledSwitch {
                            objectName: "attachmentsSwitch"
                            checked: form.exportModel.copyAttachments
                            onToggled: form.exportModel.copyAttachments = checked
                        }
                    }
                }
            }
        }
    }

    // Footer: the sidebar colour down to the sheet's rounded bottom corners,
    // inside its border.
    Item {
        implicitHeight: exportRow.implicitHeight + 28 + rule.height
        Layout.fillWidth: true
        Rectangle {
            objectName: "footerFill"
            anchors.fill: parent
            anchors.leftMargin: form.frameBorder
            anchors.rightMargin: form.frameBorder
            anchors.bottomMargin: form.frameBorder
            radius: Math.max(0, form.frameRadius - form.frameBorder)
            color: Colors.sidebar
            // Square where it meets the options.
            Rectangle {
                width: parent.width
                height: parent.height / 2
                color: parent.color
            }
        }
        Hairline {
            id: rule
            width: parent.width
        }
        RowLayout {
            id: exportRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 22
            anchors.rightMargin: 22
            y: rule.height + 14
            spacing: 10
            Symbol {
                name: "checkmark.shield.fill"
                size: 11.5
                color: Colors.success
            }
            PlainText {
                text: qsTr("PDF · CSV · originals · SHA-256 report")
                size: 11.5
                color: Colors.secondaryText
                Layout.leftMargin: -4
            }
            Item { Layout.fillWidth: true }
            PillButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: form.dismissRequested()
            }
            PillButton {
                objectName: "exportButton"
                kind: PillButton.Prominent
                text: qsTr("Export…")
                enabled: form.exportModel.canExport
                onClicked: form.exportRequested()
            }
        }
    }
}
