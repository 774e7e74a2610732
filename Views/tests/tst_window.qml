import QtQuick
import QtTest
import Quorvance.Ui

Item {
    width: 1280
    height: 800

    TestCase {
        name: "Window"

        function test_windowKeepsItsMinimumSize() {
            const component = Qt.createComponent("qrc:/Quorvance/Ui/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            const window = component.createObject(null, { visible: false })
            verify(window)
            compare(window.minimumWidth, 960)
            compare(window.minimumHeight, 600)
            window.destroy()
        }
    }
}
