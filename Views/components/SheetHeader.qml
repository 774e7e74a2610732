import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// The header of the export sheet's faces: a tile, a title and a one-line subtitle.
RowLayout {
    id: header
    property string symbol
    property string tint: "blue"
    property string title
    property string subtitle

    spacing: 12
    Layout.fillWidth: true

    IconTile {
        symbol: header.symbol
        tint: header.tint
        size: 36
        extraShadowStrength: 0.25
        extraShadowBlur: 6
        extraShadowY: 2
    }
    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        PlainText {
            objectName: "sheetTitle"
            text: header.title
            size: 15
            font.weight: Font.DemiBold
            Layout.fillWidth: true
        }
        PlainText {
            objectName: "sheetSubtitle"
            text: header.subtitle
            size: 12
            color: Colors.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
    }
}
