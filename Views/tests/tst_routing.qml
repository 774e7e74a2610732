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

        function columns(opener) {
            const fixture = createTemporaryObject(fixtureComponent, root, { opener: opener || "core" })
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

        function test_nothingOrADeviceSelected() {
            const c = columns()
            compare([c.content.page, c.detail.page], ["connect", "welcome"])
            compare(visibleTitle(c.content), "Connect an iPhone")

            c.fixture.setDevices([{ udid: "d1", paired: true }])
            c.app.selectDevice("d1")
            compare([c.content.page, c.detail.page], ["device", "welcome"])
            // Unplugged while selected.
            c.fixture.setDevices([])
            compare([c.content.page, c.detail.page], ["disconnected", "welcome"])
            compare(visibleTitle(c.content), "iPhone Disconnected")
        }

        function test_aBackupThatAPhoneIsWritingIsNotOpenedUntilItsJobEnds() {
            const c = columns()
            const path = c.fixture.makeBackup("plain", "PHONE")
            c.fixture.setRunningJob("PHONE", 12)
            c.app.selectBackup(path)
            compare([c.content.page, c.detail.page], ["busy", "welcome"])
            compare(visibleTitle(c.content), "Backup in Progress")
            verify(!c.app.selectedSession)
            c.fixture.setFailedJob("PHONE", "The iPhone was disconnected.", false)
            compare(c.content.page, "backup")
            verify(c.app.selectedSession)
        }

        function test_aBackupThatIsNotListed() {
            const c = columns()
            c.app.selectBackup("/gone")
            compare([c.content.page, c.detail.page], ["notFound", "welcome"])
            compare(visibleTitle(c.content), "Backup Not Found")
        }

        function test_aBackupThatIsNotOpenLeavesTheRightColumnBlank() {
            const c = columns("wrongPassword")
            c.fixture.setBackups("app", [{ path: "/enc", encrypted: true }, { path: "/plain" }])
            c.fixture.opener = "failed"
            c.app.selectBackup("/enc")
            compare(c.app.selectedSession.state, SessionModel.NeedsPassword)
            compare([c.content.page, c.detail.page], ["backup", "blank"])
            c.app.selectBackup("/plain")
            // Closed, then opening at once, then failed: never more than blank.
            tryCompare(c.app.selectedSession, "state", SessionModel.Failed)
            compare([c.content.page, c.detail.page], ["backup", "blank"])
        }

        function test_anOpenBackupAsksForAConversationOrShowsItsThread() {
            const c = columns()
            const path = c.fixture.makeBackup("plain", "phone")
            c.app.selectBackup(path)
            const session = c.app.selectedSession
            tryCompare(session, "state", SessionModel.Open, 20000)
            // The first conversation is selected on its own.
            tryCompare(c.detail, "page", "thread")
            verify(findChild(c.detail, "threadLoader").active)
            session.selectConversationIdText("0")
            compare(c.detail.page, "choose")
            compare(visibleTitle(c.detail), "Choose a Conversation")

            // Elsewhere and back: the same session, still open.
            c.app.clearSelection()
            compare(c.detail.page, "welcome")
            c.app.selectBackup(path)
            compare(c.app.selectedSession, session)
            compare([c.content.page, c.detail.page], ["backup", "choose"])
        }
    }
}
