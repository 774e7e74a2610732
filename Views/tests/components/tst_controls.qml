import QtQuick
import QtTest
import Quorvance.Ui
import Quorvance.Models

Item {
    id: root
    width: 600
    height: 400

    Column {
        spacing: 10
        SearchField { id: search; width: 300; prompt: "Search" }
        Row {
            spacing: 6
            PillButton { id: prominent; kind: PillButton.Prominent; text: "Export" }
            PillButton { id: standard; kind: PillButton.Standard; text: "Close" }
            PillButton { id: destructive; kind: PillButton.Destructive; compact: true; text: "Delete" }
        }
        Card {
            width: 300
            SegmentedControl {
                id: segments
                options: [{ label: "All messages", name: "all", value: 0 }, { label: "Date range", name: "range", value: 1 }]
                value: 0
            }
        }
        Column {
            width: 300
            SelectableRow { id: plainRow; width: 300; PlainText { text: "Ana" } }
            SelectableRow { id: selectedRow; width: 300; isSelected: true; PlainText { text: "Book Club" } }
        }
    }

    TestCase {
        name: "Controls"
        when: windowShown

        function pixelAt(item, x, y) {
            const result = grabImage(root)
            const point = item.mapToItem(root, x, y)
            return result.pixel(Math.round(point.x), Math.round(point.y))
        }

        function luminance(colour) {
            const linear = c => c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4)
            return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b)
        }
        function contrast(a, b) {
            const la = luminance(a), lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }

        // The chosen segment is filled with the ring's own colour: the ring
        // still stands 3:1 off the fill inside it and off the track outside
        // it, in both appearances, as drawn.
        function test_theRingOnTheChosenSegmentStandsOffItsFillAndTheTrack() {
            const chosen = findChild(segments, "segment_all")
            for (const dark of [false, true]) {
                Appearance.dark = dark
                chosen.forceActiveFocus(Qt.TabFocusReason)
                waitForRendering(segments)
                const image = grabImage(root)
                const at = (x, y) => {
                    const point = chosen.mapToItem(root, x, y)
                    return image.pixel(Math.round(point.x), Math.round(point.y))
                }
                const middle = Math.floor(chosen.height / 2)
                const fill = at(6, middle)          // inside the segment, before its label
                const inner = at(1, middle)         // the ring's side on the segment
                const outer = at(chosen.width + 1, middle)  // the ring's side on the track
                const track = at(chosen.width + 5, middle)  // the track past the ring
                const tag = dark ? "dark" : "light"
                verify(Qt.colorEqual(fill, Colors.accentDeep), tag + " fill " + fill)
                verify(contrast(inner, fill) >= 3, tag + ": " + inner + " on the fill " + fill)
                verify(contrast(outer, track) >= 3, tag + ": " + outer + " on the track " + track)
            }
            Appearance.dark = false
            chosen.focus = false
        }

        function test_clearButtonShowsForAnyTextAndEmptiesIt() {
            const clear = findChild(search, "clearButton")
            search.text = ""
            verify(!clear.visible)
            search.text = " "
            verify(clear.visible)
            mouseClick(clear)
            compare(search.text, "")
            verify(!clear.visible)
        }

        function test_pillSizesColoursAndDisabledOpacity() {
            compare(prominent.height, 30)
            compare(destructive.height, 26)
            compare(destructive.font.pointSize, Design.points(12))
            compare(destructive.font.weight, Font.Medium)
            compare(Qt.colorEqual(destructive.labelColor, Colors.systemRed), true)
            compare(Qt.colorEqual((destructive.background as Rectangle).color, Colors.cardRaised), true)
            compare(Qt.colorEqual((prominent.background as Rectangle).color, Colors.accent), true)
            for (const pill of [prominent, standard, destructive]) {
                compare(pill.opacity, 1)
                pill.enabled = false
                compare(pill.opacity, 0.45)
                pill.down = true
                compare(pill.opacity, 0.45)
                pill.down = undefined
                pill.enabled = true
            }
        }

        function test_selectionWinsOverHover() {
            mouseMove(plainRow, plainRow.width - 4, plainRow.height / 2)
            tryVerify(() => plainRow.hovering)
            tryVerify(() => Qt.colorEqual(pixelAt(plainRow, plainRow.width - 4, plainRow.height / 2), Colors.hover))

            mouseMove(selectedRow, selectedRow.width - 4, selectedRow.height / 2)
            tryVerify(() => selectedRow.hovering)
            wait(200)
            verify(Qt.colorEqual(pixelAt(selectedRow, selectedRow.width - 4, selectedRow.height / 2), Colors.selection))
        }

        function test_rowPressRunsItsAction() {
            const spy = createTemporaryObject(spyComponent, root, { target: plainRow, signalName: "activated" })
            mouseClick(plainRow, 2, 2)
            compare(spy.count, 1)
        }

        function test_monoFieldsGiveDigitsAndLettersEqualWidths() {
            const mono = createTemporaryObject(monoField, root)
            const plain = createTemporaryObject(plainField, root)
            compare(mono.font.family, Design.monoFont)
            compare(plain.font.family, Design.textFont)
            const widths = (font) => ["1111", "0000", "iiii", "WWWW"].map(
                text => createTemporaryObject(metricsComponent, root, { font: font, text: text }).advanceWidth)
            const monoWidths = widths(mono.font)
            for (const width of monoWidths) fuzzyCompare(width, monoWidths[0], 0.01)
            const plainWidths = widths(plain.font)
            verify(Math.abs(plainWidths[2] - plainWidths[3]) > 1)
        }

        // The field edits its number only with a text that names one, and
        // shows its value again when it loses focus (parsing is Format's).
        function test_numberFieldEditsWholeNumbersAndShowsItsValueAgain() {
            const field = createTemporaryObject(numberField, root, { value: 37 })
            compare(field.text, "37")
            const edits = createTemporaryObject(spyComponent, root, { target: field, signalName: "edited" })
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_X)
            compare(field.text, "42")
            compare(edits.count, 2)
            compare(edits.signalArguments[1][0], 42)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            compare(edits.count, 3)
            compare(field.text, "")
            root.forceActiveFocus()
            compare(field.text, "37")
        }

        // The date field's mask keeps the digits of the locale's script as
        // well as ASCII ones (the model reads either), and nothing else.
        function test_dateFieldTakesDigitsOfAnyScript() {
            const field = createTemporaryObject(dateField, root)
            for (const text of ["2024-06-01", "\u0662\u0660\u0662\u0664-\u0660\u0666-\u0660\u0661"]) {
                field.text = text
                compare(field.text, text)
                verify(field.acceptableInput, text)
            }
            field.text = "20x4-06-01"
            verify(!field.acceptableInput)
        }

        Component { id: spyComponent; SignalSpy {} }
        Component { id: dateField; DateField {} }
        Component { id: numberField; NumberField { width: 90 } }
        Component { id: monoField; StyledTextField { mono: true } }
        Component { id: plainField; StyledTextField {} }
        Component { id: metricsComponent; TextMetrics {} }
    }
}
