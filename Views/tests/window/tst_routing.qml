import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Ui
import Quorvance.Testing

Item {
    id: root
    width: 900
    height: 600

    Component { id: fixtureComponent; AppFixture {} }
    Component { id: contentComponent; ContentColumn { width: 320; height: 600 } }
    Component { id: detailComponent; DetailColumn { x: 320; width: 580; height: 600 } }

    TestCase {
        name: "WindowColumns"
        when: windowShown

        function columns() {
            const fixture = createTemporaryObject(fixtureComponent, root, { opener: "core" })
            const content = createTemporaryObject(contentComponent, root, { appModel: fixture.appModel })
            const detail = createTemporaryObject(detailComponent, root, { appModel: fixture.appModel })
            return { fixture: fixture, app: fixture.appModel, content: content, detail: detail }
        }

        function visibleTitle(column) {
            const titles = []
            for (let i = 0; i < column.children.length; ++i) {
                const child = column.children[i]
                if (child.visible && child.title !== undefined) titles.push(child.title)
            }
            return titles.join("|")
        }

        // Which page shows is the model's (contentPage, detailPage); here each
        // page shows its own view and only that one.
        function test_eachPageShowsItsView() {
            const c = columns()
            compare([c.content.page, c.detail.page], [ContentPage.Connect, DetailPage.Welcome])
            compare(visibleTitle(c.content), "Connect an iPhone")

            c.fixture.setDevices([{ udid: "d1", paired: true }])
            c.app.selectDevice("d1")
            compare(c.content.page, ContentPage.Device)
            verify(findChild(c.content, "deviceViewLoader").active)
            compare(visibleTitle(c.content), "")
            c.fixture.setDevices([])
            compare(visibleTitle(c.content), "iPhone Disconnected")

            c.app.selectBackup("/gone")
            compare(visibleTitle(c.content), "Backup Not Found")

            const path = c.fixture.makeBackup("plain", "PHONE")
            c.fixture.setRunningJob("PHONE", 12)
            c.app.selectBackup(path)
            compare(visibleTitle(c.content), "Backup in Progress")
            verify(!findChild(c.content, "backupColumnLoader").active)
            c.fixture.setFailedJob("PHONE", "The iPhone was disconnected.", false)
            compare([c.content.page, c.detail.page], [ContentPage.Backup, DetailPage.Blank])
            verify(findChild(c.content, "backupColumnLoader").active)
            compare(visibleTitle(c.detail), "")

            // The backup column opens it.
            tryCompare(c.detail, "page", DetailPage.Thread, 20000)
            verify(findChild(c.detail, "threadLoader").active)
            c.app.selectedSession.selectConversationIdText("0")
            verify(!findChild(c.detail, "threadLoader").active)
            compare(visibleTitle(c.detail), "Choose a Conversation")
        }
    }
}
