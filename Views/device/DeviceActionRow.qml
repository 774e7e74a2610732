import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// A card's action: a title, an optional detail that wraps, and under them at
// the leading edge the control the caller puts inside.
ColumnLayout {
    id: row
    property string title
    property string detail
    default property alias control: controlBox.data

    spacing: 10
    Layout.fillWidth: true
    Layout.margins: 14

    ColumnLayout {
        spacing: 3
        Layout.fillWidth: true
        PlainText {
            text: row.title
            size: 13
            font.weight: Font.Medium
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        PlainText {
            visible: row.detail !== ""
            text: row.detail
            size: 11.5
            color: Colors.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    Item {
        id: controlBox
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
