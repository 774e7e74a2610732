import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// A card's standard row: a title with an optional detail under it, and at the
// trailing end whatever the caller puts inside. An empty `detail` means none.
Item {
    id: row
    property string title
    property string detail
    default property alias trailing: trailingBox.data

    readonly property bool hasDetail: detail !== ""
    readonly property real verticalPadding: hasDetail ? 10 : 11

    implicitWidth: line.implicitWidth + 28
    implicitHeight: Math.max(40, line.implicitHeight + 2 * verticalPadding)
    Layout.fillWidth: true

    RowLayout {
        id: line
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16

        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            PlainText {
                text: row.title
                size: 13
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            PlainText {
                visible: row.hasDetail
                text: row.detail
                size: 11.5
                color: Colors.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Item { Layout.minimumWidth: 12; Layout.preferredWidth: 12 }
        Item {
            id: trailingBox
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
