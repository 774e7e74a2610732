import QtQuick
import QtTest
import Quorvance.Models
import Quorvance.Testing
import Quorvance.Ui

Item {
    id: root
    width: 960
    height: 600

    Component {
        id: fixtureComponent
        ExportFixture {}
    }
    Component {
        id: sheetComponent
        ExportSheet {
            property int dismissals: 0
            onDismissRequested: dismissals++
        }
    }

    TestCase {
        name: "ExportSheet"
        when: windowShown

        property var fixture
        property var sheet

        function init() {
            FakePlatform.clear()
            fixture = createTemporaryObject(fixtureComponent, root)
            sheet = createTemporaryObject(sheetComponent, root, { exportModel: fixture.model })
            tryVerify(() => sheet.opened)
        }

        function cleanup() { sheet.exportModel = null }

        function face() { return sheet.contentItem.item }
        // Searches the visual tree, which holds what Repeaters and Loaders made.
        function named(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = named(item.children[i], name)
                if (found) return found
            }
            return null
        }
        function faceNamed(name) { return named(face(), name) }
        function texts(item, name) {
            const found = []
            const visit = node => {
                if (node.objectName === name && node.visible) found.push(node.text)
                for (let i = 0; i < node.children.length; ++i) visit(node.children[i])
            }
            visit(item)
            return found
        }

        function test_frameAndOptionsFace() {
            compare(sheet.width, 580)
            verify(sheet.height <= root.height)
            compare(sheet.face, 0)
            compare(texts(face(), "sheetSubtitle"), ["Ann Lee · 1 messages"])
            // The options column gives way so that the sheet fits the smallest window.
            verify(faceNamed("optionsScroller").height < 470)
        }

        function test_rangeWarningAndExportButton_data() {
            return [
                { tag: "in order", from: "2024-06-01", through: "2024-06-02", warning: "" },
                { tag: "one day", from: "2024-06-02", through: "2024-06-02", warning: "" },
                { tag: "reversed", from: "2024-06-02", through: "2024-06-01",
                  warning: "\u201CFrom\u201D must be on or before \u201CThrough\u201D." },
                { tag: "no such day", from: "2020-02-30", through: "2020-03-01",
                  warning: "\u201CFrom\u201D has no day 30 in February 2020." },
                { tag: "unfinished", from: "2024-06-01", through: "2024-0-",
                  warning: "Write \u201CThrough\u201D as year-month-day, such as 2024-06-01." },
            ]
        }

        function test_rangeWarningAndExportButton(data) {
            const model = fixture.model
            model.period = ExportPeriod.Range
            const from = faceNamed("fromField")
            const through = faceNamed("throughField")
            // Typed into the fields, as the user types.
            for (const [field, text] of [[from, data.from], [through, data.through]]) {
                field.forceActiveFocus()
                field.selectAll()
                keyClick(Qt.Key_Delete)
                for (const c of text.replace(/-/g, "")) keyClick(c)
            }
            compare(model.fromText, data.from)
            compare(model.throughText, data.through)
            const warning = faceNamed("rangeWarning")
            tryCompare(warning, "visible", data.warning !== "")
            compare(warning.text, data.warning)
            compare(faceNamed("exportButton").enabled, data.warning === "")
            // The fields keep what was typed, also once they lose focus.
            faceNamed("matterField").forceActiveFocus()
            compare(from.text, data.from)
            compare(through.text, data.through)
            model.period = ExportPeriod.All
            verify(!warning.visible)
            verify(faceNamed("exportButton").enabled)
        }

        function test_numberingAndStamp() {
            const model = fixture.model
            model.numberingMode = NumberingMode.Bates
            model.batesPrefix = "XY"
            model.batesStart = 1
            model.batesDigits = 6
            compare(faceNamed("numberingPreview").text, "XY000001")
            verify(faceNamed("batesFields").visible)
            model.numberingMode = NumberingMode.Pages
            model.pageStart = 37
            verify(!faceNamed("batesFields").visible)
            compare(texts(face(), "numberingPreview"), ["Page 37"])
            model.numberingMode = NumberingMode.NoNumbers
            compare(texts(face(), "numberingPreview"), [])

            model.exhibitEnabled = true
            model.exhibitLabel = "Exhibit"
            verify(faceNamed("exhibitWarning").visible)
            verify(!faceNamed("exportButton").enabled)
            model.exhibitLabel = "Exhibit \u201CB\u201D"
            verify(!faceNamed("exhibitWarning").visible)
            compare(faceNamed("stampLine").text, "EXHIBIT \u201CB\u201D")
            // Only horizontal space around the deponent: no jurat.
            model.affidavitOf = " \u00A0\u2003\t"
            verify(!faceNamed("jurat").visible)
            verify(!faceNamed("signatureRule").visible)
            // The deponent as the cover's jurat names them: trimmed.
            model.affidavitOf = " Ann Lee\n"
            verify(faceNamed("jurat").visible)
            compare(faceNamed("jurat").text, "This is Exhibit \u201CB\u201D referred to in the affidavit of Ann Lee"
                    + " sworn (or affirmed) before me on ________, 20____.")
            compare(faceNamed("stampBox").width, 230)
            tryCompare(faceNamed("signatureRule"), "width", 140)
        }

        // The warning that keeps Export… disabled is scrolled into sight when
        // it appears below the options' fold (a short window).
        function test_exhibitWarningComesIntoSight() {
            face().optionsHeight = 300
            const scroller = faceNamed("optionsScroller")
            const flickable = scroller.contentItem
            tryCompare(scroller, "height", 300)
            compare(flickable.contentY, 0)
            const warning = faceNamed("exhibitWarning")
            const inSight = () => {
                const top = warning.mapToItem(scroller, 0, 0).y
                return top >= 0 && top + warning.height <= scroller.height
            }
            fixture.model.exhibitEnabled = true
            verify(warning.visible)
            verify(!faceNamed("exportButton").enabled)
            tryVerify(inSight)
            verify(flickable.contentY > 0)
            // Typed away and cleared again while the top is in view.
            fixture.model.exhibitLabel = "A"
            flickable.contentY = 0
            fixture.model.exhibitLabel = ""
            tryVerify(inSight)
        }

        function test_digitsStepperStopsAtItsBounds() {
            const model = fixture.model
            model.numberingMode = NumberingMode.Bates
            model.batesDigits = 10
            const up = named(faceNamed("digitsStepper"), "stepUp")
            mouseClick(up)
            compare(model.batesDigits, 10)
            model.batesDigits = 3
            mouseClick(named(faceNamed("digitsStepper"), "stepDown"))
            compare(model.batesDigits, 3)
            mouseClick(named(faceNamed("digitsStepper"), "stepUp"))
            compare(model.batesDigits, 4)
        }

        // Export… asks for a folder in the chooser; the export runs there and
        // the folder is remembered; closing the chooser changes nothing.
        function test_exportAsksForAFolder() {
            const model = fixture.model
            keyClick(Qt.Key_Return)
            verify(FolderChooser.open)
            compare(FolderChooser.message, "Choose a folder. A new folder for this export will be created inside it.")
            compare(FolderChooser.acceptLabel, "Export Here")
            compare(FolderChooser.startFolder, model.lastFolder)
            FolderChooser.answer("")
            verify(!FolderChooser.open)
            compare(model.state, ExportModel.Editing)

            mouseClick(faceNamed("exportButton"))
            verify(FolderChooser.open)
            FolderChooser.answer(fixture.destination)
            compare(model.lastFolder, fixture.destination)
            tryCompare(sheet, "face", 1)
            fixture.takeRun()
            fixture.endCancelled()
            tryCompare(sheet, "face", 0)
            keyClick(Qt.Key_Return)
            compare(FolderChooser.startFolder, fixture.destination)
            FolderChooser.answer("")
        }

        function test_escapeDismissesTheOptions() {
            keyClick(Qt.Key_Escape)
            compare(sheet.dismissals, 1)
        }

        // The marks, bar and percentage are the model's (ExportModel.progress);
        // here the rows, bar and percentage show them.
        function test_running_data() {
            return [
                { tag: "start", phase: 1, done: 0, total: 0, bar: 0.1, percent: [], marks: [ExportPhase.Underway, ExportPhase.Later, ExportPhase.Later, ExportPhase.Later, ExportPhase.Later] },
                { tag: "layout 40%", phase: 3, done: 4, total: 10, bar: 0.48, percent: ["40%"], marks: [ExportPhase.Done, ExportPhase.Done, ExportPhase.Underway, ExportPhase.Later, ExportPhase.Later] },
            ]
        }

        function test_running(data) {
            fixture.run()
            if (data.tag !== "start") fixture.report(data.phase, data.done, data.total)
            tryCompare(fixture.model, "phase", data.phase)
            compare(sheet.face, 1)
            const view = face()
            fuzzyCompare(named(view, "exportBar").value, data.bar, 1e-9)
            compare(texts(view, "phasePercent"), data.percent)
            for (let i = 0; i < 5; ++i) {
                const row = named(view, "phaseRow" + i)
                compare(row.mark, data.marks[i], "row " + i)
                const label = named(row, "phaseLabel")
                compare(label.font.weight, i === data.phase - 1 ? Font.DemiBold : Font.Normal)
                compare(String(label.color), String(i > data.phase - 1 ? Colors.secondaryText : Colors.primaryText), "row " + i)
            }
            fixture.endCancelled()
            tryCompare(sheet, "face", 0)
        }

        function test_escapeWhileRunningCancels() {
            fixture.run()
            tryCompare(sheet, "face", 1)
            keyClick(Qt.Key_Escape)
            verify(sheet.opened)
            compare(sheet.dismissals, 0)
            // The exporter ends as the core does after a cancel.
            fixture.endCancelled()
            tryCompare(sheet, "face", 0)
            verify(sheet.opened)
        }

        function summary(extra) {
            const base = { folder: "/tmp/out/Ann Lee 2024-06-01", pdfPath: "/tmp/out/Ann Lee 2024-06-01/Ann Lee.pdf",
                           pages: 12, messages: 340, attachmentsIncluded: 12, attachmentsMissing: 0,
                           pdfSha256: "ab".repeat(32), pdfA: true }
            for (const key in extra) base[key] = extra[key]
            return base
        }

        // The rows' texts and which show are the model's (ExportModel.summary).
        function test_finished_data() {
            return [
                { tag: "plain", extra: {}, labels: ["Messages", "Pages", "Attachments"],
                  values: ["340", "12", "12 included"] },
                { tag: "bates and exhibit", extra: { exhibit: "Exhibit A", numberFirst: "XY000001", numberLast: "XY000012", attachmentsMissing: 3 },
                  labels: ["Messages", "Pages", "Exhibit", "Bates range", "Attachments"],
                  values: ["340", "12", "Exhibit A", "XY000001 \u2013 XY000012", "12 included · 3 not in backup"] },
            ]
        }

        function test_finished(data) {
            fixture.run()
            fixture.finish(summary(data.extra))
            tryCompare(sheet, "face", 2)
            const view = face()
            compare(texts(view, "factLabel"), data.labels)
            compare(texts(view, "factValue"), data.values)
            compare(named(view, "folderName").text, "Ann Lee 2024-06-01")
            verify(named(view, "conforms").visible)
        }

        function test_finishedActions() {
            fixture.run()
            fixture.finish(summary({ pdfA: false }))
            tryCompare(sheet, "face", 2)
            const view = face()
            compare(named(view, "pdfAIssue").text, "Standard PDF")
            compare(named(view, "copyHashSymbol").name, "doc.on.doc")
            mouseClick(named(view, "copyHashButton"))
            compare(named(view, "copyHashSymbol").name, "checkmark")
            mouseClick(named(view, "revealButton"))
            mouseClick(named(view, "openPdfButton"))
            compare(FakePlatform.calls, ["copyText:" + "ab".repeat(32),
                                     "reveal:/tmp/out/Ann Lee 2024-06-01/Ann Lee.pdf",
                                     "openFile:/tmp/out/Ann Lee 2024-06-01/Ann Lee.pdf"])
            keyClick(Qt.Key_Return)
            compare(sheet.dismissals, 1)
        }

        function test_failedKeepsTheOptions() {
            const model = fixture.model
            model.matter = "Lee v. Lee"
            model.numberingMode = NumberingMode.Pages
            model.pageStart = 37
            model.exhibitEnabled = true
            model.exhibitLabel = "C"
            fixture.run()
            fixture.fail("The disk is full.")
            tryCompare(sheet, "face", 3)
            const subtitle = texts(face(), "sheetSubtitle")
            compare(subtitle, ["Nothing was left behind; the partial folder was removed."])
            verify(!named(face(), "leftBehindText").visible)
            mouseClick(named(face(), "backButton"))
            tryCompare(sheet, "face", 0)
            compare(model.matter, "Lee v. Lee")
            compare(faceNamed("matterField").text, "Lee v. Lee")
            compare(texts(face(), "numberingPreview"), ["Page 37"])
            compare(faceNamed("exhibitLabelField").text, "C")

            // A folder left behind is named, never called removed.
            fixture.run()
            fixture.fail("broken", true)
            tryCompare(sheet, "face", 3)
            compare(texts(face(), "sheetSubtitle"), ["The partial folder could not be removed."])
            verify(named(face(), "leftBehindText").text.endsWith("/.Ann Lee 2024-06-01.partial"))
            keyClick(Qt.Key_Return)
            tryCompare(sheet, "face", 0)
            fixture.run()
            fixture.fail("again")
            tryCompare(sheet, "face", 3)
            mouseClick(named(face(), "closeButton"))
            compare(sheet.dismissals, 1)
        }
    }
}
