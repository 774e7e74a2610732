import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Ui

// A date typed as year-month-day. The text is the model's: each edit goes
// there, and the model decides which day it names and what is wrong with it.
StyledTextField {
    mono: true
    implicitWidth: 130
    placeholderText: "YYYY-MM-DD"
    inputMask: "9999-99-99"
}
