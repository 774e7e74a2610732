import QtQuick
import QtQuick.Controls.Basic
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

    delay: 700
    padding: 6
    margins: 6
    width: Math.min(implicitWidth, readingWidth)
    onAboutToShow: {
        if (!pointer) return
        x = pointer.point.position.x
        y = pointer.point.position.y + 20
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
