import QtQuick
import Quorvance.Models
import Quorvance.Ui

// One backup folder in the sidebar: its lock or box tile, the device name
// (semibold while selected) and the date and iOS version.
Item {
    id: row
    property string name
    property string subtitle
    property bool encrypted: false
    property bool isSelected: false

    width: parent ? parent.width : implicitWidth
    implicitHeight: 30

    IconTile {
        id: tile
        anchors.verticalCenter: parent.verticalCenter
        symbol: row.encrypted ? "lock.fill" : "archivebox.fill"
        tint: row.encrypted ? "indigo" : "teal"
        size: 30
    }
    Column {
        anchors.left: tile.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        PlainText {
            objectName: "backupName"
            width: parent.width
            text: row.name
            size: 13
            font.weight: row.isSelected ? Font.DemiBold : Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        PlainText {
            objectName: "backupSubtitle"
            width: parent.width
            text: row.subtitle
            size: 11
            color: Colors.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
