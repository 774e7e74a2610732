import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvance.Models
import Quorvance.Ui

// A row of exclusive segments. `options` is a list of {label, value, name},
// each value one of an enum's and each name the segment's object name after
// "segment_"; picking a segment emits `picked(value)`; `value` shows the
// selection. Tab reaches each segment, which shows the focus ring; Space
// picks it.
Rectangle {
    id: control
    property var options: []
    property int value
    signal picked(int value)

    color: Colors.field
    radius: 7
    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 26

    Row {
        id: segments
        x: 2
        y: 2
        spacing: 0
        Repeater {
            model: control.options
            delegate: AbstractButton {
                id: segment
                required property var modelData
                // The linter does not follow ids out of a delegate: the
                // control reached once, through a typed property.
                readonly property SegmentedControl owner: control // qmllint disable unqualified
                readonly property bool selected: modelData.value === owner.value
                objectName: "segment_" + modelData.name
                height: 22
                leftPadding: 12
                rightPadding: 12
                checkable: false
                onClicked: owner.picked(modelData.value)
                contentItem: Text {
                    text: segment.modelData.label
                    textFormat: Text.PlainText
                    font.pointSize: Design.points(12)
                    font.weight: segment.selected ? Font.Medium : Font.Normal
                    color: segment.selected ? "white" : Colors.primaryText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                // The chosen segment is filled with the deep accent: a raised
                // grey would be all but the track's own colour.
                background: Rectangle {
                    objectName: "segmentFill"
                    radius: 5
                    color: segment.selected ? Colors.accentDeep : "transparent"
                    FocusRing {
                        showing: segment.KeyboardFocus.visible
                        cornerRadius: parent.radius
                        halo: segment.selected ? Colors.focusHalo : "transparent"
                    }
                }
            }
        }
    }
}
