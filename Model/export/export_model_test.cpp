// The export model: its option rules, its saved defaults and its run, over a
// scripted exporter where a call must be held or scripted, and over the real
// core with a fixture backup.
#include "export/export_model.h"
#include "testing/computer_zone.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <ctime>
#include <cmath>
#include <limits>
#include <semaphore>

#include "export/export_previewer.h"
#include "export/unfinished_exports.h"
#include "fixtures/heic_pictures.h"
#include "fixtures/label_cases.h"
#include "shared/formatting.h"
#include "testing/fixture_backups.h"

namespace qv {
namespace {

using core_client::CoreError;
using core_client::ExportPhase;
using core_client::ExportSummary;

// A private defaults file per test.
struct Defaults {
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + "/defaults.json"};
};

core_client::Conversation conversation(std::optional<std::int64_t> lastMessageMs = 1'700'000'000'000) {
    core_client::Conversation c;
    c.id = 7;
    c.title = "Ann";
    c.lastMessageMs = lastMessageMs;
    return c;
}

ConversationExporter refusingExporter() {
    return [](auto&&...) -> Outcome<ExportSummary> { return std::unexpected(Failure{InternalFailure{"unused"}}); };
}

// The preview shows the number as the export stamps it: the prefix trimmed,
// the digit count within what the export writes.
TEST(ExportOptionRules, PreviewsDesignationsAndTheRecord) {
    const std::tuple<QString, qint64, qint64, QString> previews[] = {
        {"", 1, 6, "000001"},
        {"ABC ", 0, 3, "ABC000"},
        {u"\u00A0ACME\t"_qs, 1, 6, "ACME000001"},
        {"X", -5, 2, "X00"},
        {"X", 1234567, 3, "X1234567"},
        {"X", 1, 40, "X000000000001"},
        {"X", 1, std::numeric_limits<qint64>::max(), "X000000000001"},
        {"X", 7, std::numeric_limits<qint64>::min(), "X7"},
    };
    for (const auto& [prefix, start, digits, preview] : previews) {
        EXPECT_EQ(batesPreview(prefix, start, digits), preview) << digits;
        ExportOptionValues values;
        values.batesPrefix = prefix;
        values.batesStart = start;
        values.batesDigits = digits;
        const auto numbering = makeOptions(values).numbering;
        const std::string number = std::to_string(numbering.start);
        EXPECT_EQ(QString::fromStdString(numbering.prefix +
                                         std::string(std::max<std::size_t>(numbering.digits, number.size()) - number.size(), '0') +
                                         number),
                  preview);
    }

    // The first Bates number, the designation and the deponent as the export
    // prints them: the core's tests run the same cases.
    for (const auto& c : fixtures::bates_cases)
        EXPECT_EQ(batesPreview(QString::fromUtf8(c.prefix), static_cast<qint64>(c.start), c.digits),
                  QString::fromUtf8(c.label));
    for (const auto& c : fixtures::designation_cases)
        EXPECT_EQ(exhibitDesignation(QString::fromUtf8(c.label)), QString::fromUtf8(c.designation)) << c.label;
    EXPECT_EQ(exhibitDeponent(u" Jane Roe\u2028"_qs), "Jane Roe");
    EXPECT_EQ(exhibitDeponent("\n\t "), "");

    // The cover's stamp: a jurat only for a named deponent; a "%2" in the
    // designation is printed, not filled in.
    const auto withJurat = exhibitStamp("B", "Ann Lee");
    EXPECT_EQ(withJurat.line, u"EXHIBIT \u201CB\u201D"_qs);
    EXPECT_EQ(withJurat.jurat, u"This is Exhibit \u201CB\u201D referred to in the affidavit of Ann Lee"
                               " sworn (or affirmed) before me on ________, 20____."_qs);
    EXPECT_EQ(withJurat.caption,
              u"Every page header reads \u201CExhibit B\u201D; the folder, CSV and report carry it too."_qs);
    EXPECT_EQ(exhibitStamp("B", "").jurat, "");
    EXPECT_EQ(exhibitStamp("%2", "Ann").jurat, u"This is Exhibit \u201C%2\u201D referred to in the affidavit of Ann"
                                               " sworn (or affirmed) before me on ________, 20____."_qs);

    ExportOptionValues values;
    values.conversationId = 42;
    values.batesPrefix = "ABC ";
    values.batesStart = -5;
    values.batesDigits = 0;
    values.timeZoneID = "Not/AZone";
    values.exhibitEnabled = true;
    values.exhibitLabel = u"\u201CB\u201D"_qs;
    values.matter = "x ";
    auto options = makeOptions(values);
    EXPECT_EQ(options.conversationId, 42);
    EXPECT_FALSE(options.fromMs);
    EXPECT_FALSE(options.toMs);
    EXPECT_EQ(options.timeZone, "Not/AZone");
    EXPECT_EQ(options.numbering.kind, core_client::Numbering::Kind::bates);
    EXPECT_EQ(options.numbering.prefix, "ABC");
    EXPECT_EQ(options.numbering.start, 0u);
    EXPECT_EQ(options.numbering.digits, 1u);
    EXPECT_EQ(numberingPreview(values), "ABC0");
    ASSERT_TRUE(options.exhibit);
    EXPECT_EQ(options.exhibit->label, "\u201CB\u201D");
    EXPECT_FALSE(options.exhibit->affidavitOf);
    EXPECT_EQ(options.matter, "x ");
    EXPECT_EQ(options.preparedBy, "");
    EXPECT_TRUE(options.copyAttachments);
    values.batesDigits = 40;
    EXPECT_EQ(makeOptions(values).numbering.digits, 12u);
    values.numberingMode = NumberingMode::Pages;
    values.pageStart = 0;
    EXPECT_EQ(makeOptions(values).numbering.start, 1u);
    EXPECT_EQ(numberingPreview(values), "Page 1");
    values.numberingMode = NumberingMode::NoNumbers;
    EXPECT_EQ(numberingPreview(values), u"Page 1 of \u2026"_qs);
}

TEST(ExportOptionRules, CanExportTable) {
    struct Case {
        ExportPeriod::Period period;
        qint64 fromOffsetDays;  // from day relative to the through day
        bool exhibit;
        const char* label;
        NumberingMode::Mode mode;
        qint64 pageStart;
        bool valid;
        bool can;
    };
    const Case cases[] = {
        {ExportPeriod::All, 1000, false, "", NumberingMode::Bates, 0, true, true},
        {ExportPeriod::Range, 1, false, "", NumberingMode::Bates, 1, false, false},
        {ExportPeriod::Range, 0, false, "", NumberingMode::Bates, 1, true, true},
        {ExportPeriod::All, 0, true, "Exhibit", NumberingMode::Bates, 1, true, false},
        {ExportPeriod::All, 0, true, "Exhibit 3", NumberingMode::NoNumbers, 1, true, true},
        {ExportPeriod::All, 0, false, "", NumberingMode::Pages, 0, true, false},
        {ExportPeriod::All, 0, false, "", NumberingMode::Pages, 1, true, true},
    };
    for (const auto& c : cases) {
        ExportOptionValues values;
        values.period = c.period;
        values.throughDate = QDate(2023, 11, 14);
        values.fromDate = values.throughDate.addDays(c.fromOffsetDays);
        values.exhibitEnabled = c.exhibit;
        values.exhibitLabel = c.label;
        values.numberingMode = c.mode;
        values.pageStart = c.pageStart;
        EXPECT_EQ(rangeIsValid(values), c.valid) << c.label << c.fromOffsetDays;
        EXPECT_EQ(canExport(values), c.can) << c.label << c.fromOffsetDays;
    }
}

// The sheet's face follows the state, but a run stopping for the program to
// quit stays on the running face; Return acts on each face.
TEST(ExportSheetFaces, FaceAndReturnByStateTable) {
    using State = ExportModel::State;
    using Face = ExportModel::Face;
    using Return = ExportModel::ReturnAction;
    struct Case {
        State state;
        bool stopping;
        bool canExport;
        Face face;
        Return onReturn;
    };
    const Case cases[] = {
        {State::Editing, false, true, Face::OptionsFace, Return::ReturnChoosesFolder},
        {State::Editing, false, false, Face::OptionsFace, Return::ReturnDoesNothing},
        {State::Running, false, true, Face::RunningFace, Return::ReturnDoesNothing},
        {State::Finished, false, true, Face::FinishedFace, Return::ReturnDismisses},
        {State::Failed, false, false, Face::FailedFace, Return::ReturnGoesBack},
        {State::Editing, true, true, Face::RunningFace, Return::ReturnDoesNothing},
        {State::Failed, true, true, Face::RunningFace, Return::ReturnDoesNothing},
    };
    for (const auto& c : cases) {
        const auto face = ExportModel::faceOf(c.state, c.stopping);
        EXPECT_EQ(face, c.face) << static_cast<int>(c.state) << c.stopping;
        EXPECT_EQ(ExportModel::returnActionOn(face, c.canExport), c.onReturn) << static_cast<int>(c.state) << c.stopping;
    }
}

using qv::testing::ComputerZone;

qint64 utcMs(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch(); }

// The fields hold calendar days: with the computer in New York and the last
// message at 20:27 there, the range is the whole of the days the fields show,
// in whichever zone the export counts, and changing the zone changes no day.
TEST(ExportModelDates, TheRangeIsTheFieldsDaysInTheExportZone) {
    ComputerZone newYork("America/New_York");
    WorkerPools pools;
    Defaults d;
    // 2020-01-24 20:27 in New York, 2020-01-25 01:27 UTC.
    ExportModel model(nullptr, conversation(utcMs("2020-01-25T01:27:00Z")), pools, d.defaults, refusingExporter());
    EXPECT_EQ(model.timeZoneID(), "America/New_York");
    EXPECT_EQ(model.throughText(), "2020-01-24");
    EXPECT_EQ(model.fromText(), "2019-12-24");
    model.setPeriod(ExportPeriod::Range);

    struct Case {
        const char* zone;
        const char* from;
        const char* through;
        const char* fromUtc;
        const char* toUtc;
    };
    const Case cases[] = {
        {"UTC", "2020-01-23", "2020-01-24", "2020-01-23T00:00:00Z", "2020-01-25T00:00:00Z"},
        {"America/New_York", "2020-01-23", "2020-01-24", "2020-01-23T05:00:00Z", "2020-01-25T05:00:00Z"},
        {"Asia/Tokyo", "2020-01-23", "2020-01-24", "2020-01-22T15:00:00Z", "2020-01-24T15:00:00Z"},
        {"Pacific/Kiritimati", "2020-01-23", "2020-01-24", "2020-01-22T10:00:00Z", "2020-01-24T10:00:00Z"},
        {"Pacific/Pago_Pago", "2020-01-23", "2020-01-24", "2020-01-23T11:00:00Z", "2020-01-25T11:00:00Z"},
        // The clocks go forward on 8 March: the range is an hour short.
        {"America/New_York", "2020-03-07", "2020-03-08", "2020-03-07T05:00:00Z", "2020-03-09T04:00:00Z"},
        // One day, on which the clocks go back: 25 hours.
        {"Europe/London", "2020-10-25", "2020-10-25", "2020-10-24T23:00:00Z", "2020-10-26T00:00:00Z"},
    };
    for (const Case& c : cases) {
        model.setFromText(c.from);
        model.setThroughText(c.through);
        model.setTimeZoneID(c.zone);
        EXPECT_EQ(model.fromText(), c.from) << c.zone;
        EXPECT_EQ(model.throughText(), c.through) << c.zone;
        const auto options = model.makeOptions();
        ASSERT_TRUE(options.fromMs && options.toMs);
        EXPECT_EQ(*options.fromMs, utcMs(c.fromUtc)) << c.zone << " " << c.from;
        EXPECT_EQ(*options.toMs, utcMs(c.toUtc)) << c.zone << " " << c.through;
        EXPECT_EQ(options.timeZone, c.zone);
        EXPECT_TRUE(model.canExport());
    }

    // The last message on 31 March: the range starts on the last day of February.
    EXPECT_EQ(defaultFromDate(QDate(2024, 3, 31)), QDate(2024, 2, 29));
}

// A field's text that names no day says what is wrong with it, stays as typed,
// and keeps the export from starting on the day the field named before.
TEST(ExportModelDates, ATextThatIsNoDateSaysWhy) {
    const std::pair<const char*, const char*> problems[] = {
        {"2020-02-29", ""},
        {"2020-02-30", "\u201CFrom\u201D has no day 30 in February 2020."},
        {"2021-02-29", "\u201CFrom\u201D has no day 29 in February 2021."},
        {"2020-04-00", "\u201CFrom\u201D has no day 00 in April 2020."},
        {"2020-13-01", "\u201CFrom\u201D has no month 13."},
        {"2020-00-10", "\u201CFrom\u201D has no month 00."},
        {"0000-01-01", "\u201CFrom\u201D has no year 0000."},
        {"hello", "Write \u201CFrom\u201D as year-month-day, such as 2024-06-01."},
        {"", "Write \u201CFrom\u201D as year-month-day, such as 2024-06-01."},
        {"2020-1-5", "Write \u201CFrom\u201D as year-month-day, such as 2024-06-01."},
        {"2020-02-", "Write \u201CFrom\u201D as year-month-day, such as 2024-06-01."},
        // The locale's own digits, but one script at a time.
        {"\u0662\u0660\u0662\u0660-\u0660\u0662-\u0662\u0669", ""},
        {"\u0662\u0660\u0662\u0660-\u0660\u0662-\u0663\u0660",
         "\u201CFrom\u201D has no day \u0663\u0660 in February \u0662\u0660\u0662\u0660."},
        {"\u0968\u0966\u0968\u0966-\u0966\u0969-\u0967\u096B", ""},
        {"\u0662020-01-01", "Write \u201CFrom\u201D as year-month-day, such as 2024-06-01."},
        {"\u0662\u0660\u0662\u0660-01-01", "Write \u201CFrom\u201D as year-month-day, such as 2024-06-01."},
    };
    for (const auto& [text, problem] : problems)
        EXPECT_EQ(dateProblem("From", QString::fromUtf8(text)), QString::fromUtf8(problem)) << text;

    WorkerPools pools;
    Defaults d;
    ExportModel model(nullptr, conversation(), pools, d.defaults, refusingExporter());
    model.setFromText("2020-02-10");
    model.setThroughText("2020-03-01");
    EXPECT_TRUE(model.rangeWarning().isEmpty()) << "all messages";
    model.setPeriod(ExportPeriod::Range);
    EXPECT_TRUE(model.canExport());
    model.setFromText("2020-02-30");
    EXPECT_EQ(model.fromText(), "2020-02-30");
    EXPECT_EQ(model.fromDate(), QDate(2020, 2, 10));
    EXPECT_EQ(model.rangeWarning(), u"\u201CFrom\u201D has no day 30 in February 2020."_qs);
    EXPECT_FALSE(model.canExport());
    model.setThroughText("hello");
    EXPECT_EQ(model.rangeWarning(), u"\u201CFrom\u201D has no day 30 in February 2020."_qs) << "the first field first";
    model.setFromText("2020-02-20");
    EXPECT_EQ(model.rangeWarning(), u"Write \u201CThrough\u201D as year-month-day, such as 2024-06-01."_qs);
    model.setThroughText("2020-02-19");
    EXPECT_EQ(model.rangeWarning(), u"\u201CFrom\u201D must be on or before \u201CThrough\u201D."_qs);
    EXPECT_FALSE(model.canExport());
    model.setThroughText("2020-02-20");
    EXPECT_TRUE(model.rangeWarning().isEmpty());
    EXPECT_TRUE(model.canExport());
    model.setFromText(u"\u0662\u0660\u0662\u0660-\u0660\u0662-\u0661\u0665"_qs);
    EXPECT_EQ(model.fromDate(), QDate(2020, 2, 15)) << "typed in Arabic-Indic digits";
    EXPECT_TRUE(model.canExport());
    model.setFromText("x");
    model.setPeriod(ExportPeriod::All);
    EXPECT_TRUE(model.canExport()) << "the fields do not count for the whole history";
}

TEST(ExportOptionRules, NumberingAdvanceStopsAtTheLargestValue) {
    EXPECT_EQ(advancedStart(1, 12), 13);
    EXPECT_EQ(advancedStart(std::numeric_limits<qint64>::max() - 3, 12), std::numeric_limits<qint64>::max());
}

// QML hands the numbering's numbers over as doubles: each is kept a whole
// number, within the range a double holds exactly.
TEST(ExportModelNumbers, NumbersFromQmlAreKeptWhole) {
    WorkerPools pools;
    Defaults d;
    ExportModel model(nullptr, conversation(), pools, d.defaults, refusingExporter());
    constexpr double exact = 9007199254740992.0;
    for (const auto& [given, kept] : {std::pair<double, double>{37, 37}, {2.7, 2}, {-1.5, -1},
                                      {std::nan(""), 0}, {1e300, exact}, {-HUGE_VAL, -exact}}) {
        model.setBatesStartNumber(given);
        model.setPageStartNumber(given);
        EXPECT_EQ(model.batesStartNumber(), kept) << given;
        EXPECT_EQ(model.pageStartNumber(), kept) << given;
    }
}

TEST(ExportModelDefaults, ReadWithTheirKindsAndSavedOnEveryWrite) {
    WorkerPools pools;
    {
        Defaults d;
        ExportModel model(nullptr, conversation(), pools, d.defaults, refusingExporter());
        EXPECT_EQ(model.numberingMode(), NumberingMode::Bates);
        EXPECT_EQ(model.batesDigits(), 6);
        EXPECT_EQ(model.pageSize(), PaperSize::Letter);
        EXPECT_EQ(model.numberingPreview(), "000001");
        EXPECT_FALSE(d.defaults.text("export.numbering")) << "construction saves nothing";
        model.setMatter("");  // equal to the stored value: saved all the same
        EXPECT_EQ(d.defaults.text("export.matter"), QString(""));
        model.setBatesDigits(9);
        model.setPageSize(PaperSize::A4);
        model.setNumberingMode(NumberingMode::Pages);
        model.setBatesPrefix("XY ");
        // A number QML sets that is none of the choices changes nothing.
        model.setNumberingMode(static_cast<NumberingMode::Mode>(7));
        model.setPageSize(static_cast<PaperSize::Size>(-1));
        model.setPeriod(static_cast<ExportPeriod::Period>(2));
        EXPECT_EQ(model.period(), ExportPeriod::All);
        ExportModel next(nullptr, conversation(), pools, d.defaults, refusingExporter());
        EXPECT_EQ(next.batesDigits(), 9);
        EXPECT_EQ(next.pageSize(), PaperSize::A4);
        EXPECT_EQ(next.numberingMode(), NumberingMode::Pages);
        EXPECT_EQ(next.batesPrefix(), "XY ");
        EXPECT_EQ(next.batesStart(), 1) << "never saved";
    }
    {
        Defaults d;
        d.defaults.setText("export.numbering", "Pages");
        d.defaults.setText("export.pageSize", "A4");
        d.defaults.setText("export.batesDigits", "8");
        ExportModel model(nullptr, conversation(), pools, d.defaults, refusingExporter());
        EXPECT_EQ(model.numberingMode(), NumberingMode::Bates);
        EXPECT_EQ(model.pageSize(), PaperSize::Letter);
        EXPECT_EQ(model.batesDigits(), 6);
    }
    // A digit count edited by hand is read as the nearest the export writes.
    for (const auto& [stored, read] : {std::pair<qint64, qint64>{std::numeric_limits<qint64>::min(), 1}, {-3, 1},
                                       {0, 1}, {4, 4}, {13, 12}, {std::numeric_limits<qint64>::max(), 12}}) {
        Defaults d;
        d.defaults.setInteger("export.batesDigits", stored);
        ExportModel model(nullptr, conversation(), pools, d.defaults, refusingExporter());
        EXPECT_EQ(model.batesDigits(), read) << stored;
        EXPECT_EQ(model.numberingPreview(), QString(std::max<qint64>(read - 1, 0), u'0') + "1") << stored;
    }
    {
        Defaults d;
        ExportModel model(nullptr, conversation(std::nullopt), pools, d.defaults, refusingExporter());
        EXPECT_LE(std::llabs(model.throughDate().daysTo(QDate::currentDate())), 1);
        QSignalSpy changed(&model, &ExportModel::exhibitLabelChanged);
        model.setExhibitLabel("A");
        model.setExhibitLabel("A");
        EXPECT_EQ(changed.count(), 1);
    }
}

// An exporter whose calls the test runs step by step: it reports the phases
// it is given, then waits for the test's outcome.
struct ScriptedExporter {
    struct Call {
        std::vector<std::tuple<ExportPhase, std::uint64_t, std::uint64_t>> reports;
        std::binary_semaphore reported{0};
        std::binary_semaphore release{0};
        Outcome<ExportSummary> outcome = std::unexpected(Failure{InternalFailure{"not set"}});
        std::shared_ptr<core_client::ExportObserver> observer;
        int calls = 0;
    };
    std::shared_ptr<Call> call = std::make_shared<Call>();

    ConversationExporter exporter() const {
        return [call = call](const BackupSessionHandle&, const core_client::ExportOptions&, const std::string&,
                             std::shared_ptr<core_client::ImagePreviewer>,
                             std::shared_ptr<core_client::ExportObserver> observer,
                             const core_client::ExportCancelToken&) {
            ++call->calls;
            call->observer = observer;
            for (const auto& [phase, done, total] : call->reports) observer->on_progress(phase, done, total);
            call->reported.release();
            call->release.acquire();
            return call->outcome;
        };
    }
};

ExportSummary summaryOf(std::uint32_t pages) {
    ExportSummary summary;
    summary.pages = pages;
    summary.folder = "/tmp/x";
    summary.pdfSha256 = std::string(64, 'a');
    return summary;
}

TEST(ExportRun, StatesProgressOutcomeAndNumbering) {
    WorkerPools pools;
    Defaults d;
    QTemporaryDir destination;
    ScriptedExporter script;
    ExportModel model(nullptr, conversation(), pools, d.defaults, script.exporter());

    // Progress: the latest report wins; no total shows no fraction.
    script.call->reports = {{ExportPhase::attachments, 1, 4}, {ExportPhase::layout, 3, 4}};
    model.run(destination.path());
    EXPECT_EQ(model.state(), ExportModel::State::Running);
    EXPECT_EQ(model.phase(), int(ExportPhase::reading));
    EXPECT_TRUE(model.fraction().isNull());
    script.call->reported.acquire();
    QTRY_COMPARE(model.phase(), int(ExportPhase::layout));
    EXPECT_DOUBLE_EQ(model.fraction().toDouble(), 0.75);
    model.run(destination.path());  // ignored while one runs
    script.call->observer->on_progress(ExportPhase::writing, 5, 0);
    QTRY_COMPARE(model.phase(), int(ExportPhase::writing));
    EXPECT_TRUE(model.fraction().isNull());

    // Success advances the Bates start by the pages written.
    script.call->outcome = summaryOf(12);
    script.call->release.release();
    QTRY_COMPARE(model.state(), ExportModel::State::Finished);
    EXPECT_EQ(script.call->calls, 1);
    EXPECT_EQ(model.batesStart(), 13);
    EXPECT_EQ(model.pageStart(), 1);
    EXPECT_EQ(model.summary()->pages, 12u);
    // A report arriving after the outcome does not bring back the run.
    script.call->observer->on_progress(ExportPhase::verifying, 1, 1);
    QTest::qWait(20);
    EXPECT_EQ(model.state(), ExportModel::State::Finished);

    // Pages numbering, near the limit: saturates.
    model.setNumberingMode(NumberingMode::Pages);
    model.setPageStart(std::numeric_limits<qint64>::max() - 1);
    script.call->reports.clear();
    script.call->outcome = summaryOf(3);
    model.run(destination.path());
    script.call->reported.acquire();
    script.call->release.release();
    QTRY_COMPARE(model.state(), ExportModel::State::Finished);
    EXPECT_EQ(model.pageStart(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(model.batesStart(), 13);

    // Cancelled: back to the options, numbering unchanged; a new run starts at once.
    model.setNumberingMode(NumberingMode::Bates);
    script.call->outcome = std::unexpected(Failure{CoreError(CoreError::Case::Cancelled, "")});
    model.run(destination.path());
    script.call->reported.acquire();
    EXPECT_EQ(model.progressShown().title, "Exporting");
    // The core stops at its next check; the sheet says at once that it
    // cancels, and Cancel stays enabled.
    QSignalSpy shownChanges(&model, &ExportModel::stateChanged);
    model.cancel();
    EXPECT_EQ(shownChanges.size(), 1);
    EXPECT_EQ(model.progressShown().title, u"Cancelling\u2026"_qs);
    EXPECT_TRUE(model.progressShown().canCancel);
    model.cancel();
    EXPECT_EQ(shownChanges.size(), 1) << "a second press says nothing new";
    script.call->release.release();
    QTRY_COMPARE(model.state(), ExportModel::State::Editing);
    EXPECT_EQ(model.batesStart(), 13);

    // Failed: the user's text, nothing left behind; back keeps the options.
    model.setMatter("M-1");
    script.call->outcome = std::unexpected(Failure{CoreError(CoreError::Case::DiskFull, "")});
    model.run(destination.path());
    EXPECT_EQ(model.progressShown().title, "Exporting") << "a new run has no cancel of its own";
    script.call->reported.acquire();
    script.call->release.release();
    QTRY_COMPARE(model.state(), ExportModel::State::Failed);
    EXPECT_EQ(model.failureText(), userMessage(CoreError(CoreError::Case::DiskFull, "")));
    EXPECT_TRUE(model.leftBehindFolder().isEmpty());
    model.backToOptions();
    EXPECT_EQ(model.state(), ExportModel::State::Editing);
    EXPECT_EQ(model.matter(), "M-1");

    // A failure that left its package folder behind names it, and nothing
    // else that appeared in the destination meanwhile.
    script.call->outcome = std::unexpected(Failure{CoreError(CoreError::Case::Other, "broken")});
    model.run(destination.path());
    script.call->reported.acquire();
    QDir(destination.path()).mkdir("!Another program's folder");
    QFile(destination.path() + "/.aaa notes").open(QIODevice::WriteOnly);
    QDir(destination.path()).mkdir(".Ann 2025-03-04.partial");
    script.call->release.release();
    QTRY_COMPARE(model.state(), ExportModel::State::Failed);
    EXPECT_EQ(model.leftBehindFolder(), destination.path() + "/.Ann 2025-03-04.partial");

    // One that was there before is not this export's.
    model.backToOptions();
    model.run(destination.path());
    script.call->reported.acquire();
    QDir(destination.path()).mkdir("Ann 2025-03-04 (2)");
    script.call->release.release();
    QTRY_COMPARE(model.state(), ExportModel::State::Failed);
    EXPECT_TRUE(model.leftBehindFolder().isEmpty()) << model.leftBehindFolder().toStdString();
}

// What the model showed of a run: one entry per stateChanged.
struct Shown {
    ExportModel::State state;
    int phase;
    QVariant fraction;
};

// A flood of reports shows calmly: a new phase at once, within a phase the
// newest report at the next beat, and the last reports before the outcome.
// The beat is an hour here, so that no report is shown for a beat unless the
// test says so.
TEST(ExportRun, AFloodOfReportsShowsEveryPhaseAtOnceTheRestOnTheBeatAndTheLastBeforeTheOutcome) {
    WorkerPools pools;
    Defaults d;
    QTemporaryDir destination;
    ScriptedExporter script;
    ExportModel model(nullptr, conversation(), pools, d.defaults, script.exporter());
    model.setBeatInterval(std::chrono::hours(1));
    std::vector<Shown> shown;
    QObject::connect(&model, &ExportModel::stateChanged, &model,
                     [&] { shown.push_back({model.state(), model.phase(), model.fraction()}); });

    for (std::uint64_t done = 0; done < 1000; ++done) script.call->reports.emplace_back(ExportPhase::reading, done, 1000);
    for (std::uint64_t done = 0; done < 500; ++done) script.call->reports.emplace_back(ExportPhase::attachments, done, 500);
    script.call->reports.emplace_back(ExportPhase::layout, 1, 0);  // a phase of one report
    for (std::uint64_t done = 1; done <= 2000; ++done) script.call->reports.emplace_back(ExportPhase::writing, done, 4000);
    model.run(destination.path());
    script.call->reported.acquire();
    QTRY_COMPARE(model.phase(), int(ExportPhase::writing));
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();

    // The run's start, then each new phase once, in order, however the
    // reports were bunched on their way to the main thread.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].phase, int(ExportPhase::reading));
    EXPECT_TRUE(shown[0].fraction.isNull());
    EXPECT_EQ(shown[1].phase, int(ExportPhase::attachments));
    EXPECT_EQ(shown[2].phase, int(ExportPhase::layout));
    EXPECT_TRUE(shown[2].fraction.isNull());
    EXPECT_EQ(shown[3].phase, int(ExportPhase::writing));
    for (const Shown& entry : shown) EXPECT_EQ(entry.state, ExportModel::State::Running);
    EXPECT_EQ(model.beat(), 0);

    // Newer reports of the phase wait for the beat; the newest is shown
    // before the outcome, which the finished face then shows.
    script.call->observer->on_progress(ExportPhase::writing, 3000, 4000);
    script.call->observer->on_progress(ExportPhase::writing, 3999, 4000);
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    ASSERT_EQ(shown.size(), 4u);
    script.call->outcome = summaryOf(2);
    script.call->release.release();
    QTRY_COMPARE(model.state(), ExportModel::State::Finished);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[4].state, ExportModel::State::Running);
    EXPECT_EQ(shown[4].phase, int(ExportPhase::writing));
    EXPECT_DOUBLE_EQ(shown[4].fraction.toDouble(), 3999.0 / 4000);
    EXPECT_EQ(shown[5].state, ExportModel::State::Finished);

    // A report held within a phase is shown at the next beat, without
    // another report to carry it; the beat stops with the run.
    script.call->reports.clear();
    model.run(destination.path());
    script.call->reported.acquire();
    script.call->observer->on_progress(ExportPhase::reading, 7, 10);
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(model.fraction().isNull());
    model.setBeatInterval(std::chrono::milliseconds(10));
    QTRY_COMPARE(model.fraction().toDouble(), 0.7);
    QTRY_VERIFY(model.beat() >= 2);
    script.call->outcome = std::unexpected(Failure{CoreError(CoreError::Case::Cancelled, "")});
    script.call->release.release();
    QTRY_COMPARE(model.state(), ExportModel::State::Editing);
    QSignalSpy beats(&model, &ExportModel::beatChanged);
    QTest::qWait(50);
    EXPECT_EQ(beats.count(), 0);
}

TEST(UnfinishedExports, HiddenPackageFoldersAreFoundAndLogged) {
    QTemporaryDir folder;
    QDir dir(folder.path());
    dir.mkdir(".Ann 2025-03-04.partial");
    dir.mkdir(".Exhibit A - Ann 2025-03-04 (2).partial");
    dir.mkdir("Ann 2025-03-04");
    dir.mkdir(".partial");
    QFile(folder.path() + "/.notes.partial").open(QIODevice::WriteOnly);  // a file, not a package
    QFile::link(folder.path() + "/Ann 2025-03-04", folder.path() + "/.link.partial");
    const QStringList expected = {folder.path() + "/.Ann 2025-03-04.partial",
                                  folder.path() + "/.Exhibit A - Ann 2025-03-04 (2).partial"};
    EXPECT_EQ(unfinishedExports(folder.path()), expected);
    EXPECT_TRUE(unfinishedExports(QString()).isEmpty());
    // No export is written into a relative folder: the working folder's
    // hidden folders are none of its.
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    EXPECT_TRUE(unfinishedExports(QStringLiteral(".")).isEmpty());
    QDir::setCurrent(working);

    static QStringList logged;
    logged.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) logged.append(text);
    });
    reportUnfinishedExports(folder.path());
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(logged[i], "an export did not finish and left its partial folder " + expected[i]);
}

// The real core over the fixture backup's group chat.
struct RealExport {
    RealExport() {
        session = std::make_shared<core_client::BackupSession>(core_client::BackupSession::open(
            testing::FixtureBackups::get().plain(), std::nullopt, (work.path()).toStdString()));
        for (const auto& c : session->conversations())
            if (c.isGroup) group = c;
    }
    QTemporaryDir work;
    BackupSessionHandle session;
    core_client::Conversation group;
};

TEST(ExportRun, OverTheRealCoreFinishesAndAdvancesOrCancelsInEachPhaseLeavingNoFolder) {
    WorkerPools pools;
    Defaults d;
    RealExport fixture;
    ASSERT_GT(fixture.group.id, 0);
    {
        QTemporaryDir destination;
        ExportModel model(fixture.session, fixture.group, pools, d.defaults);
        model.setExhibitEnabled(true);
        model.setExhibitLabel("Exhibit 4");
        model.setBatesPrefix(" QV\t");
        const QString preview = model.numberingPreview();
        model.exportTo(destination.path());
        EXPECT_EQ(model.lastFolder(), destination.path());
        QTRY_VERIFY_WITH_TIMEOUT(model.state() != ExportModel::State::Running, 120'000);
        ASSERT_EQ(model.state(), ExportModel::State::Finished) << model.failureText().toStdString();
        const auto pages = model.summary()->pages;
        EXPECT_GE(pages, 1u);
        EXPECT_EQ(model.batesStart(), 1 + qint64(pages));
        EXPECT_EQ(model.summary()->numberFirst, std::optional<std::string>("QV000001"));
        EXPECT_EQ(preview, "QV000001");
        EXPECT_TRUE(QFile::exists(QString::fromStdString(model.summary()->folder) + "/SHA256SUMS"));
    }
    for (const ExportPhase phase : {ExportPhase::reading, ExportPhase::attachments, ExportPhase::layout, ExportPhase::writing}) {
        QTemporaryDir destination;
        // Cancels as the phase is first reported, then lets the core go on.
        ConversationExporter cancelling = [phase, real = coreConversationExporter()](
                                              const BackupSessionHandle& session, const core_client::ExportOptions& options,
                                              const std::string& dest, std::shared_ptr<core_client::ImagePreviewer> previewer,
                                              std::shared_ptr<core_client::ExportObserver> observer,
                                              const core_client::ExportCancelToken& token) {
            struct Canceller final : core_client::ExportObserver {
                ExportPhase at;
                core_client::ExportCancelToken token;
                std::shared_ptr<core_client::ExportObserver> inner;
                Canceller(ExportPhase at, core_client::ExportCancelToken token, std::shared_ptr<core_client::ExportObserver> inner)
                    : at(at), token(std::move(token)), inner(std::move(inner)) {}
                void on_progress(ExportPhase p, std::uint64_t done, std::uint64_t total) override {
                    if (p == at) token.cancel();
                    inner->on_progress(p, done, total);
                }
            };
            return real(session, options, dest, previewer, std::make_shared<Canceller>(phase, token, observer), token);
        };
        ExportModel model(fixture.session, fixture.group, pools, d.defaults, cancelling);
        model.run(destination.path());
        QTRY_VERIFY_WITH_TIMEOUT(model.state() != ExportModel::State::Running, 120'000);
        EXPECT_EQ(model.state(), ExportModel::State::Editing) << int(phase) << model.failureText().toStdString();
        EXPECT_EQ(model.batesStart(), 1);
        EXPECT_TRUE(QDir(destination.path()).isEmpty()) << int(phase);
    }
}

// A destination that names no folder of its own is refused before anything
// is written, and the failed face says which it was.
TEST(ExportRun, AnEmptyOrRelativeDestinationFailsNamingIt) {
    WorkerPools pools;
    Defaults d;
    RealExport fixture;
    for (const QString& destination : {QString(), QStringLiteral("relative-out")}) {
        ExportModel model(fixture.session, fixture.group, pools, d.defaults);
        model.run(destination);
        QTRY_VERIFY_WITH_TIMEOUT(model.state() != ExportModel::State::Running, 120'000);
        EXPECT_EQ(model.state(), ExportModel::State::Failed) << destination.toStdString();
        EXPECT_EQ(model.failureText(), "I/O error: the destination \"" + destination + "\" is not an absolute path");
        EXPECT_TRUE(model.leftBehindFolder().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative-out")));
}

// The picker offers the zones the core's export accepts and no other: each
// one, sent as the model sends it, passes the export's zone check, and the
// export stops only at the conversation asked for, which does not exist,
// before anything is written.
TEST(ExportModelTimeZones, EveryListedZoneIsOneTheExportAccepts) {
    WorkerPools pools;
    Defaults d;
    RealExport fixture;
    ExportModel model(fixture.session, fixture.group, pools, d.defaults);
    const QStringList zones = model.timeZoneIDs();
    ASSERT_GT(zones.size(), 400);
    EXPECT_TRUE(zones.contains(model.timeZoneID()));
    for (const char* elsewhere : {"UTC+05:30", "UTC-03:30", "localtime"})
        EXPECT_FALSE(zones.contains(QString::fromLatin1(elsewhere))) << elsewhere;

    struct Unheard final : core_client::ExportObserver {
        void on_progress(ExportPhase, std::uint64_t, std::uint64_t) override {}
    };
    const auto observer = std::make_shared<Unheard>();
    const core_client::ExportCancelToken token;
    QTemporaryDir destination;
    for (const QString& zone : zones) {
        model.setTimeZoneID(zone);
        core_client::ExportOptions options = model.makeOptions();
        ASSERT_EQ(options.timeZone, zone.toStdString());
        options.conversationId = -1;
        try {
            fixture.session->export_conversation(options, destination.path().toStdString(), nullptr, observer, token);
            ADD_FAILURE() << "exported a conversation that does not exist in " << zone.toStdString();
        } catch (const CoreError& refused) {
            EXPECT_EQ(refused, CoreError(CoreError::Case::NotFound, "conversation")) << zone.toStdString();
        }
    }
    EXPECT_TRUE(QDir(destination.path()).isEmpty());
}

// A JPEG of `image` with an orientation tag in an Exif segment.
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,                                 // header, first IFD at 8
                         0, 1,                                                     // one entry
                         0x01, 0x12, 0, 3, 0, 0, 0, 1, char(orientation >> 8), char(orientation & 0xFF), 0, 0,
                         0, 0, 0, 0};                                              // no next IFD
    QByteArray segment("\xFF\xE1", 2);
    const int length = 2 + 6 + int(sizeof tiff);
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment.append("Exif\0\0", 6).append(tiff, sizeof tiff);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST(ExportPreviewer, UprightBoundedJpegOrNothing) {
    LargeDecodeGate gate;
    QTemporaryDir dir;
    const QString text = dir.filePath("note.txt");
    {
        QFile file(text);
        file.open(QIODevice::WriteOnly);
        file.write("not a picture\n");
    }
    EXPECT_FALSE(previewJpeg(text, 512, gate));
    EXPECT_FALSE(previewJpeg(dir.filePath("missing.jpg"), 512, gate));

    // Stored 400x200, left half red, right half blue; orientation 6 shows it
    // turned a quarter clockwise: 200x400 with red on top.
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) stored.setPixel(x, y, qRgb(255, 0, 0));
    const QString photo = dir.filePath("portrait.jpg");
    {
        QFile file(photo);
        file.open(QIODevice::WriteOnly);
        file.write(jpegWithOrientation(stored, 6));
    }
    const auto bytes = previewJpeg(photo, 100, gate);
    ASSERT_TRUE(bytes);
    ASSERT_GE(bytes->size(), 2u);
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xD8);
    QImage preview;
    ASSERT_TRUE(preview.loadFromData(bytes->data(), int(bytes->size()), "JPEG"));
    EXPECT_EQ(preview.size(), QSize(50, 100));
    EXPECT_GT(QColor(preview.pixel(25, 10)).red(), 200);
    EXPECT_GT(QColor(preview.pixel(25, 90)).blue(), 200);
}

TEST(ExportPreviewer, AnIPhoneHeicPictureGivesAJpeg) {
    QTemporaryDir dir;
    const std::string backup = (dir.path() + "/thread").toStdString();
    ASSERT_EQ(std::system((std::string(QV_FIXTURE_BACKUP_TOOL) + " --thread '" + backup + "'").c_str()), 0);
    const auto session = core_client::BackupSession::open(backup, std::nullopt, (dir.path() + "/work").toStdString());
    std::optional<std::int64_t> heic;
    for (const auto& c : session.conversations()) {
        if (c.identifier != "+15550004") continue;
        for (const auto& message : session.messages(c.id, 0, 200))
            for (const auto& attachment : message.attachments)
                if (attachment.filename == std::optional<std::string>("IMG_0002.HEIC")) heic = attachment.id;
    }
    ASSERT_TRUE(heic);
    LargeDecodeGate gate;
    const auto bytes = previewJpeg(QString::fromStdString(session.attachment_path(*heic)), 48, gate);
    ASSERT_TRUE(bytes);
    QImage preview;
    ASSERT_TRUE(preview.loadFromData(bytes->data(), int(bytes->size()), "JPEG"));
    // Stored 64 wide and 96 high, turned a quarter as the file says.
    EXPECT_EQ(preview.size(), QSize(48, 32));
}

// A phone photo larger than the ordinary decoding bound is made from its full
// image, not from the small picture stored beside it (here of another colour).
TEST(ExportPreviewer, ALargeHeicPhotoIsMadeFromItsFullImage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("IMG_0003.HEIC");
    {
        const std::vector<std::uint8_t> bytes = fixtures::heic_bytes({
            .width = 6000,
            .height = 4000,
            .fill = fixtures::flat_fill(6000, 40, 170, 60),
            .thumbnail = fixtures::HeicPicture::Thumbnail{320, 214, fixtures::flat_fill(320, 220, 30, 30)},
        });
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    LargeDecodeGate gate;
    const auto bytes = previewJpeg(path, 1400, gate);
    ASSERT_TRUE(bytes);
    QImage preview;
    ASSERT_TRUE(preview.loadFromData(bytes->data(), int(bytes->size()), "JPEG"));
    EXPECT_EQ(preview.size(), QSize(1400, 933));
    const QColor middle = preview.pixelColor(700, 466);
    EXPECT_GT(middle.green(), 140);
    EXPECT_LT(middle.red(), 80);
}

}  // namespace
}  // namespace qv
