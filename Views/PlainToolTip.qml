import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models

// A tooltip whose text is shown plain (the stock one would render HTML).
ToolTip {
    id: tip
    delay: 700
    padding: 6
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
