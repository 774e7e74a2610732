import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The sidebar column: the lists of iPhones and backups above, the Open Backup
// Folder button in a bar at the foot.
Rectangle {
    id: sidebar
    property Action openAction

    color: Colors.sidebar

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The device and backup lists go here.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 0.5
            color: Colors.separator
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: openButton.implicitHeight + 16
            OpenBackupButton {
                id: openButton
                action: sidebar.openAction
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.topMargin: 8
                anchors.bottomMargin: 8
            }
        }
    }
}
