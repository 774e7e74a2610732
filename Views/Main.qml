import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "Quorvance"
    width: 1280
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    visible: true
}
