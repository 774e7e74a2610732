import QtQuick
import Quorvance.Models
import Quorvance.Ui

// Text for anything that comes from data (names, message texts, handles, titles,
// file names, error texts): always plain, so that a text that looks like HTML is
// shown as written and can never make the engine load an image or show a link.
// `size` is in the window's points; fractional sizes are kept.
Text {
    property real size: 13
    textFormat: Text.PlainText
    color: Colors.primaryText
    font.pointSize: Design.points(size)
}
