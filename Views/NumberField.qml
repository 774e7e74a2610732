import QtQuick
import QtQuick.Controls.Basic

// A whole-number field: shows `value` without grouping, emits `edited(n)` for
// each text that reads as a whole number, and shows `value` again when it
// loses focus with a text that does not.
StyledTextField {
    id: field
    property real value
    signal edited(real number)

    mono: true
    validator: RegularExpressionValidator { regularExpression: /-?[0-9]{0,15}/ }
    text: String(value)
    onTextEdited: {
        const number = Number(text)
        if (text !== "" && text !== "-" && Number.isSafeInteger(number)) field.edited(number)
    }
    onActiveFocusChanged: if (!activeFocus) text = Qt.binding(() => String(field.value))
}
