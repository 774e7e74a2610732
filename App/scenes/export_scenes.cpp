// Scenes of the export sheet over the started window, on an export model
// whose run is scripted (ExportFixture), so that every face can be shown.
#include <QDir>
#include <QQmlProperty>
#include <QSemaphore>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "export/export_controller.h"
#include "export_fixture.h"
#include "process/quit_guard.h"
#include "scene.h"

namespace qv::scenes {

namespace {

// Loads the window, shows the sheet on a fresh model and returns the fixture
// (owned by the window).
ExportFixture* loadSheet(SceneContext& context) {
    ::setenv("HOME", (context.scratchPath() + "/home").toLocal8Bit().constData(), 1);
    QQuickWindow* window = context.load();
    if (!window) return nullptr;
    auto* fixture = new ExportFixture(window);
    QObject* sheet = window->findChild<QObject*>(QStringLiteral("exportSheet"));
    if (!sheet) return nullptr;
    sheet->setProperty("exportModel", QVariant::fromValue(fixture->model()));
    context.waitUntil([&] { return QQmlProperty::read(sheet, "opened").toBool(); });
    // The face fades in; the first scene of a run, slow to draw its first
    // frames, was otherwise taken half faded.
    context.waitUntil([&] {
        QQuickItem* loader = context.item(QStringLiteral("exportFace"));
        auto* face = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
        return face && face->opacity() >= 1.0;
    });
    return fixture;
}

void scrollOptions(SceneContext& context, qreal y) {
    QQuickItem* scroller = context.item(QStringLiteral("optionsScroller"));
    if (!scroller) return;
    if (auto* flickable = scroller->property("contentItem").value<QQuickItem*>()) flickable->setProperty("contentY", y);
}

QVariantMap summary() {
    return {{"folder", "/home/ann/Exports/Ann Lee - Exhibit A - 2024-03-14"},
            {"pdfPath", "/home/ann/Exports/Ann Lee - Exhibit A - 2024-03-14/Ann Lee.pdf"},
            {"pages", 12},
            {"messages", 340},
            {"attachmentsIncluded", 12},
            {"attachmentsMissing", 3},
            {"pdfSha256", "9f2c4e8a1b7d3f605c2e9a8b4d1f7e3c6a0b5d9e2f8c1a4b7e3d6f9c2a5b8e1d"},
            {"pdfA", true}};
}

}  // namespace

// Bates numbering, an invalid range.
bool exportOptionsScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    ExportModel* model = fixture->model();
    model->setPeriod(qv::ExportPeriod::Range);
    model->setFromDate(QDate(2024, 3, 14));
    model->setThroughDate(QDate(2024, 3, 1));
    model->setNumberingMode(qv::NumberingMode::Bates);
    model->setBatesPrefix("LEE");
    model->setBatesDigits(6);
    return context.waitUntil([&] { return context.item(QStringLiteral("rangeWarning")) != nullptr; });
}

// Page numbers and the exhibit stamp with the jurat.
bool exportOptionsPagesScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    ExportModel* model = fixture->model();
    model->setNumberingMode(qv::NumberingMode::Pages);
    model->setPageStart(37);
    model->setExhibitEnabled(true);
    model->setExhibitLabel("Exhibit A");
    model->setAffidavitOf("Ann Lee");
    context.waitUntil([] { return false; }, std::chrono::milliseconds(200));
    scrollOptions(context, 150);
    return true;
}

// A date range whose From field holds a day that does not exist.
bool exportOptionsBadDateScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    ExportModel* model = fixture->model();
    model->setPeriod(qv::ExportPeriod::Range);
    model->setFromText("2024-02-30");
    model->setThroughText("2024-03-14");
    return context.waitUntil([&] {
        QQuickItem* warning = context.item(QStringLiteral("rangeWarning"));
        return warning && warning->isVisible();
    });
}

// No page numbers, A4 pages: the other segments chosen, down to Page size.
bool exportOptionsA4Scene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    ExportModel* model = fixture->model();
    model->setNumberingMode(qv::NumberingMode::NoNumbers);
    model->setPageSize(qv::PaperSize::A4);
    context.waitUntil([] { return false; }, std::chrono::milliseconds(200));
    scrollOptions(context, 150);
    return true;
}

// The keyboard on the options' first stop, the chosen segment "All
// messages": its ring on the segment's own fill.
bool exportOptionsFocusScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    QQuickItem* segment = context.item(QStringLiteral("segment_all"));
    if (!segment) return false;
    segment->forceActiveFocus(Qt::TabFocusReason);
    context.waitUntil([] { return false; }, std::chrono::milliseconds(200));
    return segment->hasActiveFocus();
}

// The exhibit switched on without a label: the warning scrolled into sight.
bool exportExhibitWarningScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    fixture->model()->setExhibitEnabled(true);
    if (!context.waitUntil([&] {
            QQuickItem* warning = context.item(QStringLiteral("exhibitWarning"));
            return warning && warning->isVisible();
        }))
        return false;
    context.waitUntil([] { return false; }, std::chrono::milliseconds(200));
    return true;
}

// Export… asked for a folder: the chooser over the sheet, in the folder of
// the last export with its package in it.
bool exportChooserScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    const QString folder = context.scratchPath() + "/home/Exports";
    for (const char* name : {"Ann Lee - Exhibit A - 2024-03-01", "Ann Lee 2024-02-14", "Drafts"})
        QDir().mkpath(folder + "/" + name);
    return context.showChooser(QStringLiteral("exportFolderDialog"), folder);
}

// The time-zone list open from the bottom of the options, at a zone with
// zones above it: the keyboard reaches the box, the options scroll as far as
// they do for it, and the list opens inside the sheet.
bool exportTimeZoneListScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    fixture->model()->setTimeZoneID(QStringLiteral("America/New_York"));
    QQuickItem* picker = context.item(QStringLiteral("timeZonePicker"));
    auto* popup = picker ? picker->property("popup").value<QObject*>() : nullptr;
    if (!popup) return false;
    picker->forceActiveFocus(Qt::TabFocusReason);
    context.waitUntil([] { return false; }, std::chrono::milliseconds(200));
    QMetaObject::invokeMethod(popup, "open");
    if (!context.waitUntil([&] { return popup->property("opened").toBool(); })) return false;
    context.waitUntil([] { return false; }, std::chrono::milliseconds(200));
    return true;
}

bool exportRunningScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    fixture->run();
    fixture->report(3, 37, 100);
    return context.waitUntil([&] { return fixture->model()->phase() == 3; });
}

// The first frame after Export Here: the first phase under way, no share yet.
bool exportRunningStartScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    fixture->run();
    return context.item(QStringLiteral("phaseSpinner")) != nullptr;
}

bool exportFinishedScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    fixture->run();
    QVariantMap values = summary();
    values["exhibit"] = "Exhibit A";
    values["numberFirst"] = "LEE000001";
    values["numberLast"] = "LEE000012";
    fixture->finish(values);
    context.waitUntil([&] { return fixture->model()->state() == ExportModel::State::Finished; });
    context.waitUntil([] { return false; }, std::chrono::milliseconds(700));
    return true;
}

bool exportFinishedPlainScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    fixture->run();
    QVariantMap values = summary();
    values["attachmentsMissing"] = 0;
    values["pdfA"] = false;
    fixture->finish(values);
    context.waitUntil([&] { return fixture->model()->state() == ExportModel::State::Finished; });
    context.waitUntil([] { return false; }, std::chrono::milliseconds(700));
    return true;
}

bool exportFailedScene(SceneContext& context) {
    ExportFixture* fixture = loadSheet(context);
    if (!fixture) return false;
    fixture->run();
    fixture->fail("There is not enough space on the disk to write the package.");
    context.waitUntil([&] { return fixture->model()->state() == ExportModel::State::Failed; });
    context.waitUntil([] { return false; }, std::chrono::milliseconds(500));
    return true;
}

namespace {

// An export of the window's own controller that runs until the window goes
// (it then ends as cancelled) or the scene releases it (it then finishes):
// the quit question and the cancelling face need the export the guard sees.
struct HeldExport : QObject {
    explicit HeldExport(QObject* window) : QObject(window) {}
    ~HeldExport() override { gate->release(); }
    struct Run {
        std::atomic<bool> finishes = false;
        std::shared_ptr<core_client::ExportObserver> observer;
    };
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> started = std::make_shared<QSemaphore>();
    std::shared_ptr<Run> run = std::make_shared<Run>();

    // Reports, as the core does, that the CSV is being written: the export
    // has passed its last cancel check.
    void reportPastLastCancel() {
        run->observer->on_progress(core_client::ExportPhase::layout, 0, 250);
        run->observer->on_progress(core_client::ExportPhase::writing, 1400, 1581);
    }
    void finish() {
        run->finishes = true;
        gate->release();
    }
    QObject* window() const { return parent(); }
    ExportController& exports() const { return *window()->property("exports").value<ExportController*>(); }
};

HeldExport* startHeldExport(SceneContext& context) {
    ::setenv("HOME", (context.scratchPath() + "/home").toLocal8Bit().constData(), 1);
    QQuickWindow* window = context.load();
    if (!window) return nullptr;
    auto* held = new HeldExport(window);
    ExportController& exports = *window->property("exports").value<ExportController*>();
    exports.setExporter([gate = held->gate, started = held->started, run = held->run](
                            const auto&, const auto&, const auto&, const auto&,
                            std::shared_ptr<core_client::ExportObserver> observer,
                            const auto&) -> Outcome<core_client::ExportSummary> {
        run->observer = std::move(observer);
        started->release();
        gate->acquire();
        if (!run->finishes)
            return std::unexpected(Failure{core_client::CoreError(core_client::CoreError::Case::Cancelled, "")});
        core_client::ExportSummary summary;
        summary.folder = "/Users/Shared/Exports/Ann Lee 2024-06-01";
        summary.pdfPath = summary.folder + "/Messages.pdf";
        summary.pages = 37;
        summary.messages = 250;
        summary.attachmentsIncluded = 12;
        summary.numberFirst = "QV000001";
        summary.numberLast = "QV000037";
        summary.pdfSha256 = "9f2c4e1a7b3d5f60819a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f70";
        summary.pdfA = true;
        return summary;
    });
    core_client::Conversation conversation;
    conversation.id = 1;
    conversation.title = "Ann Lee";
    exports.begin(nullptr, conversation);
    exports.current()->run(context.scratchPath());
    if (!held->started->tryAcquire(1, 10000) || !context.waitUntil([&] { return exports.isRunning(); })) return nullptr;
    return held;
}

// The question is up with this title.
bool questionShows(SceneContext& context, const HeldExport& held, const QString& title) {
    QObject* alert = held.window()->findChild<QObject*>(QStringLiteral("quitAlert"));
    return alert && context.waitUntil([&] {
        QQuickItem* stop = context.item(QStringLiteral("stopAndQuit"));
        return stop && stop->isVisible() && alert->property("question").value<QuitQuestion>().title == title;
    });
}

bool pastLastCancel(SceneContext& context, HeldExport& held) {
    held.reportPastLastCancel();
    return context.waitUntil([&] { return held.exports().current()->pastLastCancel(); });
}

}  // namespace

// Quitting while an export runs: the question.
bool quitDuringExportScene(SceneContext& context) {
    HeldExport* held = startHeldExport(context);
    if (!held) return false;
    context.app().appModel().quitGuard()->mayClose();
    return questionShows(context, *held, QStringLiteral("An export is running."));
}

// Quitting while an export runs, confirmed: the export is being cancelled.
bool quitCancellingExportScene(SceneContext& context) {
    if (!startHeldExport(context)) return false;
    context.app().appModel().quitGuard()->confirmQuit();
    return context.waitUntil([&] {
        QQuickItem* title = context.item(QStringLiteral("sheetTitle"));
        return title && title->property("text").toString() == QStringLiteral("Cancelling…");
    });
}

// Quitting while the export writes its CSV, past its last cancel check.
bool quitLateInExportScene(SceneContext& context) {
    HeldExport* held = startHeldExport(context);
    if (!held || !pastLastCancel(context, *held)) return false;
    context.app().appModel().quitGuard()->mayClose();
    return questionShows(context, *held, QStringLiteral("The export is almost done."));
}

// Quitting late in an export, confirmed: the export runs to its end.
bool quitFinishingExportScene(SceneContext& context) {
    HeldExport* held = startHeldExport(context);
    if (!held || !pastLastCancel(context, *held)) return false;
    context.app().appModel().quitGuard()->confirmQuit();
    return context.waitUntil([&] {
        QQuickItem* title = context.item(QStringLiteral("sheetTitle"));
        return title && title->property("text").toString() == QStringLiteral("Finishing…");
    });
}

// The export finished while the quit question was open: it says so, and waits.
bool quitAfterExportEndedScene(SceneContext& context) {
    HeldExport* held = startHeldExport(context);
    if (!held) return false;
    context.app().appModel().quitGuard()->mayClose();
    if (!questionShows(context, *held, QStringLiteral("An export is running."))) return false;
    held->finish();
    if (!questionShows(context, *held, QStringLiteral("The export has finished."))) return false;
    // The finished face behind it fades in.
    context.waitUntil([] { return false; }, std::chrono::milliseconds(500));
    return true;
}

// Closing the exporting window while another window stays: the question.
bool closeExportingWindowScene(SceneContext& context) {
    HeldExport* held = startHeldExport(context);
    if (!held) return false;
    context.app().appModel().quitGuard()->mayCloseWindowAlone(held->window(), &held->exports());
    return questionShows(context, *held, QStringLiteral("An export is running in this window."));
}

}  // namespace qv::scenes
