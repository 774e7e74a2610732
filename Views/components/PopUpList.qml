import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quorvance.Models
import Quorvance.Ui

// A pop-up choice among plain-text entries (`model`, a list of strings), in
// the window's look. Its list opens below the box, as wide as its longest
// entry (within the window), with the entry under the keyboard or the pointer
// marked as the menus mark their items. Typed letters go to the next entry that
// begins with them: chosen at once while the list is closed, marked in the open
// list for Return or a click to choose. Tab reaches it with the focus ring.
ComboBox {
    id: picker
    property real textSize: 12
    // The item whose edges the open list stays inside (the sheet that holds
    // the box); the window when not given.
    property Item bounds: null
    readonly property real rowHeight: 22
    readonly property real rowPadding: 10
    // The widest entry as drawn, so that no entry of the open list is cut.
    readonly property real longestEntry: {
        let widest = 0
        const entries = model || []
        for (let i = 0; i < entries.length; ++i) widest = Math.max(widest, metrics.advanceWidth(entries[i]))
        return Math.ceil(widest)
    }

    font.pointSize: Design.points(textSize)
    implicitHeight: 26
    hoverEnabled: true

    FontMetrics {
        id: metrics
        font: picker.font
    }

    contentItem: PlainText {
        leftPadding: picker.rowPadding
        rightPadding: 4
        text: picker.displayText
        size: picker.textSize
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Symbol {
        x: picker.width - width - 8
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.up.chevron.down"
        size: 11
        color: Colors.secondaryText
    }
    rightPadding: 26

    background: Rectangle {
        radius: 7
        color: picker.down ? Colors.selection : Colors.field
        border.width: 0.5
        border.color: Colors.cardBorder
        FocusRing {
            showing: picker.KeyboardFocus.visible
            cornerRadius: parent.radius
        }
    }

    delegate: ItemDelegate {
        id: entry
        required property string modelData
        required property int index
        // The linter does not follow ids out of a delegate: the box reached
        // once, through a typed property.
        readonly property PopUpList owner: picker // qmllint disable unqualified
        width: ListView.view ? ListView.view.width : owner.width
        height: owner.rowHeight
        padding: 0
        leftPadding: owner.rowPadding
        rightPadding: owner.rowPadding
        highlighted: owner.highlightedIndex === entry.index
        hoverEnabled: owner.hoverEnabled
        // An entry can outlive its box for a moment while the sheet that
        // holds the box goes, and reads nothing of it then.
        contentItem: PlainText {
            objectName: "popUpEntry"
            text: entry.modelData
            size: entry.owner ? entry.owner.textSize : 12
            color: entry.highlighted ? Colors.menuSelectionText : Colors.primaryText
            font.weight: entry.owner && entry.owner.currentIndex === entry.index ? Font.DemiBold : Font.Normal
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: entry.highlighted ? Colors.menuSelection : "transparent"
        }
    }

    // The scroll bar's handle follows the bar by its id, so the pop-up and its
    // list are made at once rather than deferred: one default of the style
    // made and dropped.
    popup: T.Popup { // qmllint disable deferred-property-id
        objectName: "popUpListPopup"
        // Below the box, or above it where there is more room, and moved
        // left where it would pass the right edge; set as it opens.
        property bool opensAbove: false
        property real room: fullHeight
        property real shift: 0
        // Up to 14 entries; the rest scroll.
        readonly property real fullHeight: Math.min(picker.count, 14) * picker.rowHeight + topPadding + bottomPadding
        x: shift
        y: opensAbove ? -height - 2 : picker.height + 2
        // As wide as the longest entry and the scroll bar, never narrower
        // than the box nor wider than the window.
        width: Math.min(Math.max(picker.width, picker.longestEntry + 2 * picker.rowPadding + leftPadding + rightPadding + 12),
                        picker.Window.width > 0 ? picker.Window.width - 2 * margins : picker.width)
        height: Math.min(fullHeight, room)
        margins: 6
        padding: 4

        // The room around the box within the window and the bounds.
        onAboutToShow: {
            const area = T.Overlay.overlay
            if (!area) return
            let top = margins, bottom = area.height - margins
            let left = margins, right = area.width - margins
            if (picker.bounds) {
                const edge = picker.bounds.mapToItem(area, 0, 0)
                top = Math.max(top, edge.y + margins)
                bottom = Math.min(bottom, edge.y + picker.bounds.height - margins)
                left = Math.max(left, edge.x + margins)
                right = Math.min(right, edge.x + picker.bounds.width - margins)
            }
            const box = picker.mapToItem(area, 0, 0)
            shift = Math.max(left - box.x, Math.min(0, right - (box.x + width)))
            const below = bottom - (box.y + picker.height + 2)
            const above = box.y - 2 - top
            opensAbove = fullHeight > below && above > below
            room = Math.max(picker.rowHeight + topPadding + bottomPadding, opensAbove ? above : below)
        }

        contentItem: ListView { // qmllint disable deferred-property-id
            objectName: "popUpListView"
            clip: true
            implicitHeight: contentHeight
            model: picker.delegateModel
            currentIndex: picker.highlightedIndex
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            // Always shown while entries lie out of sight, so the list says
            // that it scrolls (it opens scrolled to the chosen entry).
            ScrollBar.vertical: ScrollBar {
                id: scrollIndicator
                objectName: "popUpListScrollBar"
                policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                padding: 2
                // Long enough to be found in a list of hundreds.
                minimumSize: Math.min(1, 28 / Math.max(1, height))
                contentItem: Rectangle {
                    implicitWidth: 5
                    radius: width / 2
                    color: Colors.secondaryText
                    visible: scrollIndicator.size < 1
                }
            }
        }

        background: Rectangle {
            radius: 8
            color: Colors.cardRaised
            border.width: 0.5
            border.color: Colors.cardBorder
        }
    }
}
