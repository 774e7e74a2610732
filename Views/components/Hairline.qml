import QtQuick
import QtQuick.Window
import Quorvance.Models
import Quorvance.Ui

// A separator line of one device pixel (the half point of a Retina display,
// one pixel at 1x), so that it is always drawn whole wherever it falls.
// `vertical` for a rule between columns.
Rectangle {
    property bool vertical: false
    readonly property real thickness: Math.max(1, Math.round(0.5 * Screen.devicePixelRatio)) / Math.max(1, Screen.devicePixelRatio)
    implicitWidth: vertical ? thickness : 0
    implicitHeight: vertical ? 0 : thickness
    color: Colors.separator
}
