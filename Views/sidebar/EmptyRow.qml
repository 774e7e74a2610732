import QtQuick
import Quorvance.Models
import Quorvance.Ui

// The placeholder of an empty sidebar group.
Item {
    id: row
    property string symbol
    property string title
    property string detail   // empty: no second line

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(tile.height, texts.implicitHeight) + 12

    IconTile {
        id: tile
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        symbol: row.symbol
        tint: "graphite"
        size: 26
        opacity: 0.55
    }
    Column {
        id: texts
        anchors.left: tile.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        PlainText {
            objectName: "emptyRowTitle"
            width: parent.width
            text: row.title
            size: 13
            color: Colors.secondaryText
            wrapMode: Text.Wrap
        }
        PlainText {
            width: parent.width
            visible: row.detail.length > 0
            text: row.detail
            size: 11
            color: Colors.tertiaryText
            wrapMode: Text.Wrap
        }
    }
}
