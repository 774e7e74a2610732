import QtQuick
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// The number the first page will carry, with a caption; Bates numbers are
// drawn as a stamp.
Well {
    id: preview
    property string number
    property bool bates: false
    property string caption

    Layout.leftMargin: 12
    Layout.rightMargin: 12
    Layout.bottomMargin: 12

    RowLayout {
        spacing: 14
        Layout.fillWidth: true
        Item {
            implicitWidth: numberText.implicitWidth + 18
            implicitHeight: numberText.implicitHeight + 8
            PlainText {
                id: numberText
                objectName: "numberingPreview"
                anchors.centerIn: parent
                text: preview.number
                size: 15
                font.weight: Font.Bold
                font.family: preview.bates ? Design.monoFont : Design.textFont
                color: preview.bates ? Colors.stamp : Colors.primaryText
            }
            Rectangle {
                anchors.fill: parent
                visible: preview.bates
                color: "transparent"
                radius: 4
                border.width: 1.5
                border.color: Colors.stamp
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            PlainText {
                text: qsTr("First page")
                size: 12
                font.weight: Font.Medium
            }
            PlainText {
                text: preview.caption
                size: 11
                color: Colors.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
