import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Ui
import Quorvance.Testing

Item {
    id: root
    width: 420
    height: 900

    Component { id: fixtureComponent; AppFixture {} }
    Component { id: pageComponent; DeviceView { anchors.fill: parent } }
    Component { id: cardComponent; DeviceBackupCard { width: 380 } }
    Component { id: ringComponent; ProgressRing { width: 32; height: 32 } }

    TestCase {
        name: "Device"
        when: windowShown

        function find(item, name) {
            if (item.objectName === name) return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = find(kids[i], name)
                if (found) return found
            }
            if (item.contentItem && item.contentItem !== item) return find(item.contentItem, name)
            return null
        }

        function page(devices, udid) {
            const fixture = createTemporaryObject(fixtureComponent, root)
            fixture.useStandInPhone()
            fixture.setDevices(devices)
            const view = createTemporaryObject(pageComponent, root, { appModel: fixture.appModel, udid: udid })
            return { fixture: fixture, view: view }
        }

        // Pixels of an item's own drawing that are more than faintly opaque.
        function inkedPixels(image) {
            let inked = 0
            for (let x = 0; x < image.width; ++x)
                for (let y = 0; y < image.height; ++y)
                    if (image.pixel(x, y).a > 0.5) ++inked
            return inked
        }

        function test_thePageIsInset16AtTopAndBottom() {
            const p = page([{ udid: "U", paired: true, name: "Ada", iosVersion: "17.4" }], "U")
            const sections = find(p.view, "deviceSections")
            compare(sections.y, 16)
            compare(p.view.contentHeight, sections.implicitHeight + 32)
        }

        // Counting digits do not move the text around them.
        function test_thePercentageAndTransferLineKeepTheirWidthWhileCounting() {
            const card = createTemporaryObject(cardComponent, root, { job: JobCards.running(11, 1.11e9, 1111) })
            const percent = find(card, "backupPercent"), line = find(card, "transferLine")
            compare(line.text, "1.11 GB \u00B7 1111 files received")
            const widths = [percent.implicitWidth, line.implicitWidth]
            card.job = JobCards.running(88, 8.89e9, 8888)
            compare(percent.text, "88%")
            compare(line.text, "8.89 GB \u00B7 8888 files received")
            compare([percent.implicitWidth, line.implicitWidth], widths)
        }

        // A ring that spun while there was no estimate shows the fraction from
        // the top once there is one.
        function test_theRingsArcStartsAtTheTopAfterSpinning() {
            const ring = createTemporaryObject(ringComponent, root, { known: false })
            wait(600)
            ring.value = 0.25
            ring.known = true
            waitForRendering(ring)
            verify(!find(ring, "ringSpinner").visible)
            const image = grabImage(ring)
            // The quarter from 12 to 3 o'clock is the accent's blue, the
            // quarter from 6 to 9 the grey track.
            const r = ring.width / 2 - 1.1
            const blueness = (dx, dy) => {
                const c = image.pixel(Math.round(16 + dx * r), Math.round(16 + dy * r))
                return c.b - c.r
            }
            verify(blueness(0.707, -0.707) > blueness(-0.707, 0.707) + 0.3,
                   "no arc from the top: " + blueness(0.707, -0.707) + " " + blueness(-0.707, 0.707))
        }

        // Without an estimate the arc turns clockwise once a second, on the
        // beat when it has one: fifteen beats of 66 ms make a turn less 6°.
        function test_theSpinningRingTurnsOnceASecond() {
            const ring = createTemporaryObject(ringComponent, root, { known: false, beat: 0, beatInterval: 66 })
            const spinner = find(ring, "ringSpinner")
            const angles = []
            for (const beat of [0, 1, 15, 16]) {
                ring.beat = beat
                angles.push(Math.round(spinner.rotation * 100) / 100)
            }
            compare(angles, [0, 23.76, 356.4, 20.16])
            ring.beatInterval = 50
            ring.beat = 20
            compare(spinner.rotation, 0, "twenty beats of 50 ms")
        }

        function test_statusLineAndSections_data() {
            return [
                { tag: "untrusted with details", device: { udid: "U", paired: false, name: "Ada", iosVersion: "17.4", productType: "iPhone16,2" },
                  title: "Ada", status: "Not trusted yet", trust: true, backup: false, details: false },
                { tag: "trusted, no details", device: { udid: "U", paired: true },
                  title: "iPhone", status: "Connected", trust: false, backup: true, details: false },
                { tag: "usb", device: { udid: "U", paired: true, name: "Ada", iosVersion: "17.4", productType: "iPhone16,2" },
                  title: "Ada", status: "iPhone 15 Pro Max \u00B7 iOS 17.4", trust: false, backup: true, details: true },
                { tag: "network, unknown model", device: { udid: "U", paired: true, network: true, name: "", iosVersion: "18.0", productType: "iPhone99,1" },
                  title: "", status: "iPhone99,1 \u00B7 iOS 18.0 \u00B7 Wi-Fi", trust: false, backup: true, details: true },
            ]
        }
        function test_statusLineAndSections(data) {
            const p = page([data.device], "U")
            compare(find(p.view, "deviceTitle").text, data.title)
            compare(find(p.view, "statusLine").text, data.status)
            compare(find(p.view, "trustSection").visible, data.trust)
            compare(find(p.view, "backupSection").visible, data.backup)
            compare(find(p.view, "detailsSection").visible, data.details)
        }

        function test_detailsTable() {
            const p = page([{ udid: "U", paired: true, name: "Ada", iosVersion: "17.4", build: "", productType: "iPhone15,2",
                              serial: "F2LXK0ABCDEF", encrypted: true }], "U")
            compare(detailValues(p.view), ["iPhone 14 Pro", "17.4 ()", "F2LXK0ABCDEF", "U", "On"])
            verify(find(p.view, "encryptionNote").visible)
        }

        function detailValues(view) {
            const values = []
            const walk = (item) => {
                if (item.objectName === "detailValue") values.push(item.text)
                for (let i = 0; i < item.children.length; ++i) walk(item.children[i])
            }
            walk(find(view, "detailsSection"))
            return values
        }

        // The phone's entry changes while its page is on screen, with a frame
        // drawn after each change: trust gained, details read, changed and
        // lost, trust lost. The page lays out every state and shows the
        // details of the last.
        function test_detailsFollowThePhoneWhileShown() {
            const p = page([{ udid: "U", paired: false }], "U")
            const ada = { udid: "U", paired: true, name: "Ada", iosVersion: "17.4", build: "21E219",
                          productType: "iPhone15,2", serial: "S1", encrypted: false }
            const states = [
                [{ udid: "U", paired: true }],
                [ada],
                [Object.assign({}, ada, { iosVersion: "17.5", build: "21F79", encrypted: true })],
                [Object.assign({}, ada, { productType: "iPhone16,2", serial: "S2" })],
                [{ udid: "U", paired: false }],
                [ada],
            ]
            for (let round = 0; round < 3; ++round) {
                for (const devices of states) {
                    p.fixture.setDevices(devices)
                    waitForRendering(p.view)
                }
            }
            verify(find(p.view, "detailsSection").visible)
            compare(detailValues(p.view), ["iPhone 14 Pro", "17.4 (21E219)", "S1", "U", "Off"])
        }

        // The card's texts and bar are the model's (DeviceBackupJobs.job): a
        // bar of -1 is indeterminate, an empty percentage is not shown.
        function test_percentAndBar_data() {
            return [
                { tag: "estimate", percent: 42.9, percentText: "42%", bar: 42.9 },
                { tag: "no estimate", percent: -1, percentText: "", bar: -1 },
            ]
        }
        function test_percentAndBar(data) {
            const card = createTemporaryObject(cardComponent, root, { job: JobCards.running(data.percent, 1234, 3) })
            compare(find(card, "backupPercent").text, data.percentText)
            compare(find(card, "backupPercent").visible, data.percentText !== "")
            const bar = find(card, "backupBar")
            compare(bar.indeterminate, data.bar < 0)
            if (data.bar >= 0) compare(bar.value, data.bar)
            compare(find(card, "transferLine").text, "1 KB \u00B7 3 files received")
        }

        function test_returnPressesOnlyTheShownCardsButton_data() {
            return [
                { tag: "idle", job: JobCards.idle(), starts: 1 },
                { tag: "failed", job: JobCards.failed("x", false), starts: 1 },
                { tag: "running", job: JobCards.running(10, 0, 0), starts: 0 },
                { tag: "idle, page hidden", job: JobCards.idle(), active: false, starts: 0 },
            ]
        }
        function test_returnPressesOnlyTheShownCardsButton(data) {
            const card = createTemporaryObject(cardComponent, root, { job: data.job, active: data.active !== false })
            let starts = 0
            card.startBackup.connect(() => ++starts)
            card.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(starts, data.starts)
        }

        function test_failedCardSaysLockedOrFailed() {
            const p = page([{ udid: "U", paired: true }], "U")
            p.fixture.setFailedJob("U", "Your iPhone is locked. Unlock it and keep it unlocked while the backup runs.", true)
            verify(find(p.view, "failedCard").visible)
            compare(find(p.view, "failureMessage").text, "Your iPhone is locked. Unlock it and keep it unlocked while the backup runs.")
            mouseClick(find(p.view, "dismiss"))
            verify(find(p.view, "idleCard").visible)
        }

        function test_pairingStaysSingleAcrossLeavingAndReenteringThePage() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            fixture.useStandInPhone()
            fixture.setDevices([{ udid: "U", paired: false }])
            let view = createTemporaryObject(pageComponent, root, { appModel: fixture.appModel, udid: "U" })
            const button = find(view, "requestTrust")
            mouseClick(button)
            tryVerify(() => fixture.pairCalls() === 1)
            compare(button.text, "Waiting\u2026")
            verify(!button.enabled)
            // A spinner that can be seen stands before the text.
            const spinner = find(button, "buttonSpinner")
            verify(spinner.visible)
            verify(spinner.width >= 11)
            waitForRendering(view)
            verify(inkedPixels(grabImage(spinner)) >= 12, "the spinner draws next to nothing")
            // Leave the page during the phone's dialog and come back.
            view.destroy()
            wait(0)
            view = createTemporaryObject(pageComponent, root, { appModel: fixture.appModel, udid: "U" })
            const again = find(view, "requestTrust")
            verify(!again.enabled)
            mouseClick(again)
            wait(50)
            compare(fixture.pairCalls(), 1)
            // The refusal shows under the button; the next press clears it at once.
            view.destroy()
            wait(0)
            fixture.answerPairing(false)
            view = createTemporaryObject(pageComponent, root, { appModel: fixture.appModel, udid: "U" })
            tryCompare(find(view, "pairError"), "text", "The iPhone declined the trust request.")
            const third = find(view, "requestTrust")
            compare(third.text, "Request Trust")
            mouseClick(third)
            compare(find(view, "pairError").text, "")
            verify(!find(view, "pairError").parent.visible)
            fixture.answerPairing(true)
        }
    }
}
