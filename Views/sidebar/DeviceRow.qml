import QtQuick
import Quorvance.Models
import Quorvance.Ui

// One attached iPhone in the sidebar, with a ring while its backup runs.
Item {
    id: row
    property string name
    property string subtitle
    property bool paired: false
    property bool network: false
    property bool jobRunning: false
    property real jobPercent: -1
    // The backup jobs' beat, on which the ring turns without an estimate.
    property int beat: -1
    property int beatInterval: 66

    width: parent ? parent.width : implicitWidth
    implicitHeight: 30

    IconTile {
        id: tile
        anchors.verticalCenter: parent.verticalCenter
        symbol: row.network ? "iphone.radiowaves.left.and.right" : "iphone"
        tint: row.paired ? "blue" : "orange"
        size: 30
    }
    Column {
        anchors.left: tile.right
        anchors.leftMargin: 10
        anchors.right: ring.visible ? ring.left : parent.right
        anchors.rightMargin: ring.visible ? 4 : 0
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        PlainText {
            objectName: "deviceName"
            width: parent.width
            text: row.name
            size: 13
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        PlainText {
            objectName: "deviceSubtitle"
            width: parent.width
            text: row.subtitle
            size: 11
            color: Colors.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    ProgressRing {
        id: ring
        objectName: "deviceRing"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        visible: row.jobRunning
        known: row.jobPercent >= 0
        value: row.jobPercent / 100
        beat: row.jobRunning ? row.beat : -1
        beatInterval: row.beatInterval
    }
}
