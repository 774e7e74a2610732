import QtQuick
import QtTest
import Quorvance.Ui

Item {
    id: root
    width: 1280
    height: 800

    ContentView { id: content; anchors.fill: parent }

    TestCase {
        name: "Columns"
        when: windowShown

        function test_columnWidthsAndTheirLimits() {
            const sidebar = content.itemAt(0), middle = content.itemAt(1), detail = content.itemAt(2)
            compare(sidebar.width, 260)
            compare(middle.width, 320)
            compare(detail.x + detail.width, root.width)
            // Dragging the first hairline far right stops at the sidebar's maximum.
            const handleX = sidebar.width
            mousePress(content, handleX + 2, 300)
            mouseMove(content, handleX + 300, 300, -1, Qt.LeftButton)
            mouseRelease(content, handleX + 300, 300)
            compare(sidebar.width, 320)
            mousePress(content, sidebar.width + 2, 300)
            mouseMove(content, 10, 300, -1, Qt.LeftButton)
            mouseRelease(content, 10, 300)
            compare(sidebar.width, 230)
        }
    }
}
