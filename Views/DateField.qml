import QtQuick
import QtQuick.Controls.Basic

// A date typed as year-month-day: emits `edited(date)` for each text that
// names a real day (keeping the time of day of `date`), and shows `date`
// again when it loses focus with a text that does not.
StyledTextField {
    id: field
    property date date
    signal edited(date date)

    mono: true
    implicitWidth: 130
    placeholderText: "YYYY-MM-DD"
    inputMask: "9999-99-99"
    text: Qt.formatDate(date, "yyyy-MM-dd")
    onTextEdited: {
        const parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text)
        if (!parts) return
        const day = new Date(field.date.getTime())
        day.setFullYear(Number(parts[1]), Number(parts[2]) - 1, Number(parts[3]))
        if (day.getFullYear() === Number(parts[1]) && day.getMonth() === Number(parts[2]) - 1
                && day.getDate() === Number(parts[3]))
            field.edited(day)
    }
    onActiveFocusChanged: if (!activeFocus) text = Qt.binding(() => Qt.formatDate(field.date, "yyyy-MM-dd"))
}
