import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Ui
import Quorvance.Testing

Item {
    id: root
    width: 400
    height: 600

    Component { id: fixtureComponent; AppFixture {} }
    Component { id: columnComponent; BackupColumn { anchors.fill: parent } }

    TestCase {
        name: "BackupColumn"
        when: windowShown

        property var fixture
        property var column

        // A column over the session of one listed backup.
        function showBackup(row, opener) {
            fixture = createTemporaryObject(fixtureComponent, root, { opener: opener })
            fixture.setBackups("app", [row])
            fixture.appModel.selectBackup(row.path)
            column = createTemporaryObject(columnComponent, root, { session: fixture.appModel.selectedSession })
            return fixture.appModel.selectedSession
        }

        function page() { return findChild(column, "backupPage").item }

        function cleanup() { Appearance.dark = false }

        function test_anEmptyFieldDisablesUnlockAndReturnDoesNothing() {
            const session = showBackup({ path: "/b/enc", encrypted: true, deviceName: "Dana's iPhone" }, "wrongPassword")
            compare(session.state, SessionModel.NeedsPassword)
            const prompt = page()
            compare(prompt.objectName, "passwordView")
            compare(findChild(prompt, "passwordPrompt").text,
                    "Enter the password set for “Encrypt local backup” on Dana's iPhone.")
            verify(!prompt.unlockButton.enabled)
            tryVerify(() => prompt.field.activeFocus)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            mouseClick(prompt.unlockButton)
            wait(20)
            compare(fixture.openCalls, 0)
            compare(session.state, SessionModel.NeedsPassword)
            verify(!findChild(prompt, "wrongPasswordNotice").visible)
            compare(prompt.shake, 0)
        }

        function test_threeWrongPasswordsGiveThreeFreshPromptsEachWithNoticeFocusAndShake() {
            const session = showBackup({ path: "/b/enc", encrypted: true, deviceName: "" }, "wrongPassword")
            compare(findChild(page(), "passwordPrompt").text,
                    "Enter the password set for “Encrypt local backup” on this iPhone.")
            const prompts = []
            for (let attempt = 1; attempt <= 3; ++attempt) {
                const prompt = page()
                tryVerify(() => prompt.field.activeFocus)
                keyClick(Qt.Key_W)
                keyClick(Qt.Key_Space)       // typed as is, spaces too
                verify(prompt.unlockButton.enabled)
                keyClick(Qt.Key_Return)
                tryCompare(session, "retry", true)
                tryVerify(() => page() !== prompt && page() !== null && page().objectName === "passwordView")
                const again = page()
                verify(prompts.indexOf(again) < 0)
                prompts.push(again)
                compare(again.password, "")
                tryVerify(() => again.field.activeFocus)
                verify(findChild(again, "wrongPasswordNotice").visible)
                compare(again.shake, 1)
                // Two swings of at most 7 points within the 0.4 s, then still.
                tryVerify(() => Math.abs(again.field.transform[0].x) > 1, 400)
                tryCompare(again, "shakeAmount", 1, 1000)
                fuzzyCompare(again.field.transform[0].x, 0, 1e-9)
            }
            compare(fixture.openCalls, 3)
        }

        function test_theWrongPasswordNoticeIsCentredUnderTheField() {
            const session = showBackup({ path: "/b/enc", encrypted: true, deviceName: "" }, "wrongPassword")
            keyClick(Qt.Key_W)
            keyClick(Qt.Key_Return)
            tryCompare(session, "retry", true)
            tryVerify(() => page() && page().objectName === "passwordView" && page().shakeAmount === 1, 2000)
            const prompt = page()
            const notice = findChild(prompt, "wrongPasswordNotice")
            for (const dark of [false, true]) {
                Appearance.dark = dark
                wait(50)
                // The notice's red as drawn, along its middle.
                const image = grabImage(root)
                const y = Math.round(notice.mapToItem(root, 0, notice.height / 2).y)
                let left = -1, right = -1
                for (let x = 0; x < root.width; ++x) {
                    const pixel = image.pixel(x, y)
                    if (pixel.r > 0.8 && pixel.g < 0.65 && pixel.b < 0.65) {
                        if (left < 0) left = x
                        right = x
                    }
                }
                verify(left >= 0, "the notice is drawn")
                const field = prompt.field.mapToItem(root, 0, 0)
                const fieldMiddle = field.x + prompt.field.width / 2
                // Within the glyphs' own side bearings.
                verify(Math.abs((left + right + 1) / 2 - fieldMiddle) <= 3.5,
                       (dark ? "dark" : "light") + ": red from " + left + " to " + right + " under a field centred at " + fieldMiddle)
            }
        }

        function test_aPlainBackupOpensAsSoonAsItIsShownThenAFailureShowsItsText() {
            const session = showBackup({ path: "/b/plain", encrypted: false, deviceName: "Phone" }, "hold")
            tryCompare(session, "state", SessionModel.Opening)
            compare(page().objectName, "openingPage")
            compare(findChild(page(), "openingText").text, "Opening backup…")
            fixture.opener = "failed"
            fixture.release()
            // The folder is not there: the core's own failure text.
            tryCompare(session, "state", SessionModel.Failed, 10000)
            compare(page().objectName, "failedPage")
            compare(page().title, "Couldn't Open Backup")
            compare(page().message, session.failureMessage)
            verify(session.failureMessage.length > 0)
        }

        function test_anEncryptedBackupDecryptsAfterItsPasswordAndShowsItsConversations() {
            fixture = createTemporaryObject(fixtureComponent, root, { opener: "hold" })
            const path = fixture.makeBackup("encrypted", "phone")
            fixture.appModel.selectBackup(path)
            const session = fixture.appModel.selectedSession
            column = createTemporaryObject(columnComponent, root, { session: session })
            const prompt = page()
            prompt.field.text = fixture.encryptedPassword()
            keyClick(Qt.Key_Return)
            tryCompare(session, "state", SessionModel.Opening)
            compare(findChild(page(), "openingText").text, "Decrypting backup…")
            fixture.release()
            tryCompare(session, "state", SessionModel.Open, 20000)
            compare(page().objectName, "openPage")
            compare(findChild(page(), "conversationCount").text, "2 conversations")
        }
    }
}
