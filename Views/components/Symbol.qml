import QtQuick
import Quorvance.Models
import Quorvance.Ui

// An icon, named by its system symbol name ("magnifyingglass"), drawn from the
// icon font at `size` points. Colour it like text.
Text {
    property string name
    property real size: 13
    text: Design.glyph(name)
    textFormat: Text.PlainText
    font.family: Design.symbolFont
    font.pointSize: Design.points(size)
    color: Colors.primaryText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
