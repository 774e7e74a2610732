import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// A form's inline warning: a mark and a short text in the warning red.
RowLayout {
    property alias text: label.text
    spacing: 5
    Symbol {
        name: "exclamationmark.circle.fill"
        size: 11.5
        color: Qt.rgba(1, 107 / 255, 107 / 255, 1)
    }
    PlainText {
        id: label
        size: 11.5
        color: Qt.rgba(1, 107 / 255, 107 / 255, 1)
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
