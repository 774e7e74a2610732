import QtQuick
import QtQuick.Layouts
import Quorvance.Ui

// The thin vertical rule between two side-by-side field columns.
Hairline {
    vertical: true
    Layout.fillHeight: true
    Layout.maximumHeight: 50
}
