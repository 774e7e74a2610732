import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Ui
import Quorvance.Testing

Item {
    id: root
    Component { id: fixtureComponent; AppFixture {} }

    TestCase {
        name: "Quit"
        when: windowShown

        function test_quittingDuringABackupAsksThenEndsWhenTheBackupHasEnded() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            fixture.useStandInPhone()
            const component = Qt.createComponent("qrc:/Quorvance/Ui/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            let ended = 0
            const window = component.createObject(null, { visible: false, appModel: fixture.appModel })
            window.endProcess = () => ++ended

            // Nothing runs: the process ends at once.
            window.requestQuit()
            compare(ended, 1)

            fixture.appModel.deviceJobs.start("U")
            verify(window.backupRunning)
            window.requestQuit()
            compare(ended, 1)
            const alert = findChild(window, "quitAlert")
            tryVerify(() => alert.visible)
            alert.accept()
            // Cancelled, but the process waits for the job to end.
            compare(ended, 1)
            fixture.endBackup()
            tryCompare(window, "backupRunning", false)
            compare(ended, 2)
            window.destroy()
        }
    }
}
