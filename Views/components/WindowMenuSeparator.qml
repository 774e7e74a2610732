import QtQuick
import QtQuick.Controls.Basic
import Quorvance.Ui

// The rule between groups of a WindowMenu's items.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 10
    rightPadding: 10
    contentItem: Rectangle {
        implicitHeight: 1
        color: Colors.separator
    }
}
