import QtQuick
import QtQuick.Layouts

// The thin vertical rule between two side-by-side field columns.
Rectangle {
    color: Colors.separator
    implicitWidth: 0.5
    Layout.fillHeight: true
    Layout.maximumHeight: 50
}
