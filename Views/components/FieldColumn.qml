import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// A form field with its label above it.
ColumnLayout {
    id: column
    property string label
    spacing: 7
    Layout.fillWidth: true

    PlainText {
        text: column.label
        size: 11.5
        color: Colors.secondaryText
        Layout.fillWidth: true
        elide: Text.ElideRight
    }
}
