import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Ui
import Quorvance.Testing

Item {
    id: root
    width: 260
    height: 700

    Component { id: fixtureComponent; AppFixture {} }
    Component { id: sidebarComponent; SidebarView { anchors.fill: parent } }

    TestCase {
        name: "Sidebar"
        when: windowShown

        function sidebar() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const view = createTemporaryObject(sidebarComponent, root, { appModel: fixture.appModel })
            return { fixture: fixture, app: fixture.appModel, view: view }
        }

        function rows(view, name) {
            const found = []
            const walk = (item) => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.objectName === name && child.visible) found.push(child)
                    walk(child)
                }
            }
            walk(view)
            return found
        }

        function texts(view, name) { return rows(view, name).map((r) => r.text) }

        // Mid-day UTC, so that the date is the same in any zone within 11 hours.
        readonly property real march5: 1709640000000

        function test_emptyGroupsShowTheirPlaceholdersAndTheArrowKeysAreIgnored() {
            const s = sidebar()
            compare(texts(s.view, "emptyRowTitle"), ["No iPhone connected", "No backups yet", "None found"])
            s.view.forceActiveFocus()
            findChild(s.view, "sidebarKeys").forceActiveFocus()
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Up)
            compare(s.app.selectionKind, AppModel.None)
        }

        function test_theDeviceErrorTakesThePlaceOfNoIPhone() {
            const s = sidebar()
            s.fixture.setFinderAccessDenied(true)
            compare(texts(s.view, "emptyRowTitle"), ["No iPhone connected", "No backups yet"])
            verify(findChild(s.view, "folderAccessExplanation").visible)
        }

        function test_rowsShowTheirNamesAndSubtitles() {
            const s = sidebar()
            s.fixture.setBackups("app", [
                { path: "/a", deviceName: "Dana's iPhone", iosVersion: "17.4", backupDateMs: march5 },
                { path: "/b", deviceName: "", iosVersion: "", backupDateMs: march5, encrypted: true },
                { path: "/c", deviceName: "Ed", iosVersion: "16.0" },
                { path: "/d", deviceName: "" },
            ])
            s.fixture.setDevices([
                { udid: "u1", network: true, paired: false },
                { udid: "u2", network: false, paired: true },
                { udid: "u3", network: false, paired: true, name: "Work", iosVersion: "17.4" },
                { udid: "u4", network: true, paired: true, name: "", iosVersion: "18.1" },
            ])
            compare(texts(s.view, "backupName"), ["Dana's iPhone", "iPhone", "Ed", "iPhone"])
            compare(texts(s.view, "backupSubtitle"), ["Mar 5, 2024 · iOS 17.4", "Mar 5, 2024", "iOS 16.0", ""])
            compare(texts(s.view, "deviceName"), ["iPhone", "iPhone", "Work", ""])
            compare(texts(s.view, "deviceSubtitle"), ["Not trusted yet", "USB", "iOS 17.4", "iOS 18.1 · Wi-Fi"])
        }

        function test_clickingARowSelectsItAndTheArrowKeysMoveInSidebarOrder() {
            const s = sidebar()
            s.fixture.setDevices([{ udid: "d1", paired: true }])
            s.fixture.setBackups("app", [{ path: "/own" }])
            s.fixture.setBackups("opened", [{ path: "/opened" }])
            s.fixture.setBackups("finder", [{ path: "/system" }])
            compare(texts(s.view, "emptyRowTitle"), [])

            const backupRows = rows(s.view, "backupRow")
            compare(backupRows.map((r) => r.path), ["/own", "/opened", "/system"])
            waitForRendering(s.view)
            mouseClick(backupRows[1])
            compare(s.app.selectionValue, "/opened")
            verify(s.view.focused)
            // Selected: semibold; the others medium.
            compare(rows(s.view, "backupName").map((t) => t.font.weight),
                    [Font.Medium, Font.DemiBold, Font.Medium])

            const steps = [[Qt.Key_Down, "/system"], [Qt.Key_Down, "/system"], [Qt.Key_Up, "/opened"],
                           [Qt.Key_Up, "/own"], [Qt.Key_Up, "d1"], [Qt.Key_Up, "d1"]]
            for (const [key, expected] of steps) {
                keyClick(key)
                compare(s.app.selectionValue, expected)
            }
            compare(s.app.selectionKind, AppModel.Device)

            // A selection no longer listed: the next key goes to the first row.
            s.app.selectBackup("/forgotten")
            keyClick(Qt.Key_Up)
            compare(s.app.selectionValue, "d1")
        }

        function test_aRunningJobShowsARingOnItsDevice() {
            const s = sidebar()
            s.fixture.setDevices([{ udid: "d1", paired: true, name: "A", iosVersion: "17" }])
            const ring = findChild(s.view, "deviceRing")
            verify(!ring.visible)
            s.fixture.setRunningJob("d1", -1)
            verify(ring.visible)
            verify(!ring.known)
            fuzzyCompare(ring.sweep, 0.28, 1e-9)
            s.fixture.setRunningJob("d1", 42.5)
            verify(ring.known)
            fuzzyCompare(ring.sweep, 0.425, 1e-9)
        }
    }
}
