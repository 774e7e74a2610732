import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Models
import Quorvance.Ui

// A whole-number field in the locale's digits: shows `value` without grouping,
// emits `edited(n)` for each text that names a whole number, and shows `value`
// again when it loses focus with a text that does not.
StyledTextField {
    id: field
    property real value
    signal edited(real number)

    mono: true
    validator: WholeNumberValidator { locale: Format.locale }
    text: Format.wholeNumber(value)
    onTextEdited: {
        const number = Format.parseWholeNumber(text)
        if (number !== null) field.edited(number)
    }
    onActiveFocusChanged: if (!activeFocus) text = Qt.binding(() => Format.wholeNumber(field.value))
}
