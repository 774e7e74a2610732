import QtQuick
import Quorvance.Models
import Quorvance.Ui

// One line of plain text whose digits stand in cells of one width, so that a
// count that changes does not move the text around it. The window's font has
// proportional digits, and this Qt has no switch for the font's tabular ones:
// each run of other characters keeps its own width, and each digit is centred
// in a cell as wide as the widest digit.
Item {
    id: line
    property string text
    property real size: 13
    property int weight: Font.Normal
    property color color: Colors.primaryText

    // Runs of non-digits, and single digits, in order.
    readonly property var parts: {
        const found = []
        let run = ""
        for (const c of Array.from(line.text)) {
            if (c >= "0" && c <= "9") {
                if (run !== "") found.push(run)
                run = ""
                found.push(c)
            } else {
                run += c
            }
        }
        if (run !== "") found.push(run)
        return found
    }
    function advanceWidth(text: string): real { return metrics.advanceWidth(text) }
    readonly property real digitWidth: {
        let widest = 0
        for (let d = 0; d <= 9; ++d) widest = Math.max(widest, metrics.advanceWidth(String(d)))
        return widest
    }

    implicitWidth: cells.implicitWidth
    implicitHeight: sample.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    PlainText {
        id: sample
        visible: false
        text: "0"
        size: line.size
        font.weight: line.weight
    }
    FontMetrics {
        id: metrics
        font: sample.font
    }
    Row {
        id: cells
        Repeater {
            model: line.parts.length
            PlainText {
                id: cell
                required property int index
                // The linter does not follow ids out of a delegate: the line
                // reached once, through a typed property.
                readonly property TabularText owner: line // qmllint disable unqualified
                readonly property string part: owner.parts[cell.index] || ""
                readonly property bool digit: part.length === 1 && part >= "0" && part <= "9"
                text: part
                size: owner.size
                font.weight: owner.weight
                color: owner.color
                width: digit ? owner.digitWidth : owner.advanceWidth(part)
                horizontalAlignment: digit ? Text.AlignHCenter : Text.AlignLeft
                Accessible.ignored: true
            }
        }
    }
}
