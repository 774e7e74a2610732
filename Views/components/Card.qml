import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// A card: its content stacked from the top at the leading edge, on the card
// colour with a faint border, as wide as it is given.
Rectangle {
    id: card
    property real padding: 14
    default property alias content: stack.data

    color: Colors.card
    radius: 12
    border.width: 0.5
    border.color: Colors.cardBorder
    implicitWidth: stack.implicitWidth + 2 * padding
    implicitHeight: stack.implicitHeight + 2 * padding
    Layout.fillWidth: true

    ColumnLayout {
        id: stack
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 0
    }
}
