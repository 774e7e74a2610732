import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quorvance.Models
import Quorvance.Ui

// A tooltip whose text is shown plain (the stock one would render HTML). With
// a `pointer` (the HoverHandler that shows it) it opens just below the
// pointer, as the desktop's tooltips do; otherwise above its item. It always
// stays inside the window and wraps at a reading width.
ToolTip {
    id: tip
    property HoverHandler pointer: null
    readonly property real readingWidth: 360
    // The pointer's own height, which the tooltip keeps clear of.
    readonly property real pointerHeight: 20

    delay: 700
    padding: 6
    margins: 6
    width: Math.min(implicitWidth, readingWidth)
    // Placed whole inside the window by us: a tooltip that did not fit would
    // be mirrored across its item, far from the pointer over a wide or tall one.
    onAboutToShow: {
        if (!pointer || !parent) return
        const area = T.Overlay.overlay
        if (!area) return
        const origin = parent.mapToItem(area, 0, 0)
        const at = parent.mapToItem(area, pointer.point.position.x, pointer.point.position.y)
        const shownWidth = Math.min(implicitWidth, readingWidth)
        let left = Math.min(at.x, area.width - margins - shownWidth)
        let top = at.y + pointerHeight
        // No room below the pointer: just above it.
        if (top + implicitHeight > area.height - margins) top = at.y - 4 - implicitHeight
        left = Math.max(margins, left)
        top = Math.max(margins, top)
        x = left - origin.x
        y = top - origin.y
    }
    contentItem: PlainText {
        text: tip.text
        size: 11.5
        wrapMode: Text.Wrap
        color: Colors.primaryText
    }
    background: Rectangle {
        color: Colors.cardRaised
        radius: 6
        border.width: 0.5
        border.color: Colors.wellBorder
    }
}
