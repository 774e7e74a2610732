import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quorvance.Models
import Quorvance.Ui

// A pop-up choice among plain-text entries (`model`, a list of strings), in
// the window's look. Its list opens below the box, as wide as its longest
// entry (within the window), with the entry under the keyboard or the pointer
// in the accent colour. Typed letters go to the next entry that begins with
// them: chosen at once while the list is closed, marked in the open list for
// Return or a click to choose. Tab reaches it with the focus ring.
ComboBox {
    id: picker
    property real textSize: 12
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
            showing: picker.visualFocus
            cornerRadius: parent.radius
        }
    }

    delegate: ItemDelegate {
        id: entry
        required property string modelData
        required property int index
        width: ListView.view ? ListView.view.width : picker.width
        height: picker.rowHeight
        padding: 0
        leftPadding: picker.rowPadding
        rightPadding: picker.rowPadding
        highlighted: picker.highlightedIndex === index
        hoverEnabled: picker.hoverEnabled
        contentItem: PlainText {
            objectName: "popUpEntry"
            text: entry.modelData
            size: picker.textSize
            color: entry.highlighted ? "white" : Colors.primaryText
            font.weight: picker.currentIndex === entry.index ? Font.DemiBold : Font.Normal
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: entry.highlighted ? Colors.accent : "transparent"
        }
    }

    popup: T.Popup {
        objectName: "popUpListPopup"
        y: picker.height + 2
        // As wide as the longest entry and the scroll bar, never narrower
        // than the box nor wider than the window.
        width: Math.min(Math.max(picker.width, picker.longestEntry + 2 * picker.rowPadding + leftPadding + rightPadding + 12),
                        picker.Window.width > 0 ? picker.Window.width - 2 * margins : picker.width)
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 14 * picker.rowHeight + topPadding + bottomPadding)
        margins: 6
        padding: 4

        contentItem: ListView {
            objectName: "popUpListView"
            clip: true
            implicitHeight: contentHeight
            model: picker.delegateModel
            currentIndex: picker.highlightedIndex
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
        }

        background: Rectangle {
            radius: 8
            color: Colors.cardRaised
            border.width: 0.5
            border.color: Colors.cardBorder
        }
    }
}
