// The window's export and the ask before quitting: a running export outlives
// selection changes, dismissal and a second begin; quitting during a run
// stops it and is ready only once the run has ended.
#include "export/export_controller.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <semaphore>

#include "application/app_model.h"
#include "desktop/app_folders.h"
#include "process/quit_guard.h"
#include "desktop/user_defaults.h"

namespace qv {
namespace {

using core_client::CoreError;
using core_client::ExportSummary;

// Holds each export call until the test releases it with its outcome.
struct HeldExporter {
    struct Call {
        std::binary_semaphore started{0};
        std::binary_semaphore release{0};
        Outcome<ExportSummary> outcome = std::unexpected(Failure{InternalFailure{"not set"}});
        std::atomic<int> calls = 0;
        std::shared_ptr<core_client::ExportObserver> observer;  // the run's, once started
    };
    std::shared_ptr<Call> call = std::make_shared<Call>();

    ConversationExporter exporter() const {
        return [call = call](const auto&, const auto&, const auto&, const auto&,
                             std::shared_ptr<core_client::ExportObserver> observer, const auto&) {
            ++call->calls;
            call->observer = std::move(observer);
            call->started.release();
            call->release.acquire();
            return call->outcome;
        };
    }
    void finish(Outcome<ExportSummary> outcome) {
        call->outcome = std::move(outcome);
        call->release.release();
    }
};

core_client::Conversation conversation(std::int64_t id) {
    core_client::Conversation c;
    c.id = id;
    c.title = "Ann";
    return c;
}

ExportSummary finishedSummary() {
    ExportSummary summary;
    summary.pages = 2;
    summary.folder = "/tmp/x";
    summary.pdfSha256 = std::string(64, 'a');
    return summary;
}

const Outcome<ExportSummary> cancelled = std::unexpected(Failure{CoreError(CoreError::Case::Cancelled, "")});

class ExportControllerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    WorkerPools pools;
    AppFolders folders{AppFolders::Bases{dir.path() + "/data", dir.path() + "/cache"}};
    UserDefaults defaults{dir.path() + "/defaults.json"};
    AppModel model{pools, folders, defaults};
    ExportController& exports = *model.openWindowExports();
    HeldExporter held;
    QTemporaryDir destination;

    ExportControllerTest() { exports.setExporter(held.exporter()); }
    ~ExportControllerTest() override {
        if (exports.isRunning()) held.finish(cancelled);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !exports.isRunning(); }, 5000));
    }

    ExportModel* startRunning() {
        exports.dismiss();
        exports.begin(nullptr, conversation(7));
        ExportModel* running = exports.current();
        running->run(destination.path());
        held.call->started.acquire();
        return running;
    }
};

TEST_F(ExportControllerTest, ARunningExportOutlivesSelectionDismissAndASecondBegin) {
    QSignalSpy currentChanges(&exports, &ExportController::currentChanged);
    ExportModel* running = startRunning();
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(currentChanges.size(), 1);
    QPointer<ExportModel> guard(running);

    // A device backup finishing selects its backup; the user picks another.
    model.setSelection(SourceID::backup((dir.path() + "/elsewhere").toStdString()));
    model.setSelection(std::nullopt);
    model.closeSessionsOf((dir.path() + "/elsewhere").toStdString());
    exports.dismiss();
    exports.begin(nullptr, conversation(8));
    QCoreApplication::processEvents();
    ASSERT_TRUE(guard);
    EXPECT_EQ(exports.current(), running);
    EXPECT_EQ(exports.current()->conversationTitle(), "Ann");
    EXPECT_TRUE(exports.isRunning());
    EXPECT_EQ(currentChanges.size(), 1);

    held.finish(finishedSummary());
    QTRY_COMPARE(running->state(), ExportModel::State::Finished);
    EXPECT_EQ(exports.current(), running);
    EXPECT_EQ(held.call->calls, 1);

    // Ended, its sheet still shows it: a begin changes nothing under the
    // user; a dismiss drops it, and then a begin makes a new one.
    exports.begin(nullptr, conversation(8));
    EXPECT_EQ(exports.current(), running);
    exports.dismiss();
    EXPECT_EQ(exports.current(), nullptr);
    QTRY_VERIFY(!guard);
    EXPECT_EQ(currentChanges.size(), 2);
    exports.dismiss();
    EXPECT_EQ(currentChanges.size(), 2);
    exports.begin(nullptr, conversation(8));
    ASSERT_NE(exports.current(), nullptr);
    EXPECT_EQ(currentChanges.size(), 3);
}

TEST_F(ExportControllerTest, QuittingDuringARunAsksCancelsAndIsReadyOnlyAfterTheRunEnded) {
    QuitGuard& quit = *model.quitGuard();
    QSignalSpy asked(&quit, &QuitGuard::confirmationNeeded);
    QSignalSpy ready(&quit, &QuitGuard::readyToQuit);

    // Nothing runs: the window closes without a question.
    exports.begin(nullptr, conversation(7));
    EXPECT_TRUE(quit.mayClose());
    EXPECT_EQ(quit.question(), QuitQuestion{});

    ExportModel* running = startRunning();
    EXPECT_FALSE(quit.mayClose());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(quit.question().title, "An export is running.");
    EXPECT_EQ(quit.question().stopLabel, "Cancel Export and Quit");
    EXPECT_EQ(quit.question().keepLabel, "Keep Exporting");

    // Another window asks while the question is shown: it is not asked twice.
    QObject otherWindow;
    EXPECT_FALSE(quit.mayClose(&otherWindow));
    EXPECT_EQ(asked.size(), 1);
    // Keep Exporting: nothing happens; the next close asks again, in the
    // window that asked.
    quit.declineQuit();
    EXPECT_FALSE(quit.mayClose(&otherWindow));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(1).at(0).value<QObject*>(), &otherWindow);

    // Cancel Export and Quit: the run is asked to stop; no quit while it
    // still runs, and the sheet says it is stopping.
    EXPECT_FALSE(exports.stoppingToQuit());
    quit.confirmQuit();
    EXPECT_TRUE(quit.quitting());
    EXPECT_TRUE(exports.stoppingToQuit());
    EXPECT_EQ(running->face(), ExportModel::Face::RunningFace);
    QTest::qWait(30);
    EXPECT_TRUE(running->isRunning());
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_FALSE(quit.mayClose());
    EXPECT_EQ(asked.size(), 2) << "confirmed once: closing again waits without asking";

    // The core has removed its partial folder and reports the cancel.
    held.finish(cancelled);
    QTRY_COMPARE(ready.size(), 1);
    EXPECT_EQ(running->state(), ExportModel::State::Editing);
    EXPECT_TRUE(exports.stoppingToQuit()) << "until the window closes";
    EXPECT_EQ(running->face(), ExportModel::Face::RunningFace) << "the sheet still says it is stopping";
    EXPECT_EQ(running->returnAction(), ExportModel::ReturnAction::ReturnDoesNothing);
    EXPECT_TRUE(quit.mayClose());
    QTest::qWait(20);
    EXPECT_EQ(ready.size(), 1);
}

TEST_F(ExportControllerTest, AnExportThatEndsWhileTheQuestionIsShownIsSaidToHaveEndedAndTheQuestionWaits) {
    QuitGuard& quit = *model.quitGuard();
    QSignalSpy ready(&quit, &QuitGuard::readyToQuit);

    // Asked, then kept: the export finishing later quits nothing.
    ExportModel* kept = startRunning();
    EXPECT_FALSE(quit.mayClose());
    quit.declineQuit();
    held.finish(finishedSummary());
    QTRY_COMPARE(kept->state(), ExportModel::State::Finished);
    QTest::qWait(20);
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_FALSE(quit.quitting());

    // Asked and not answered when the export finishes: the question says
    // that the package is whole and kept, and waits for the user.
    held = HeldExporter();
    exports.setExporter(held.exporter());
    ExportModel* finishing = startRunning();
    EXPECT_FALSE(quit.mayClose());
    held.finish(finishedSummary());
    QTRY_COMPARE(finishing->state(), ExportModel::State::Finished);
    EXPECT_EQ(finishing->face(), ExportModel::Face::FinishedFace) << "the sheet says Export Complete";
    EXPECT_TRUE(quit.questionOpen());
    EXPECT_EQ(quit.question().title, "The export has finished.");
    EXPECT_EQ(quit.question().stopLabel, "Quit");
    QTest::qWait(20);
    EXPECT_TRUE(ready.isEmpty());
    quit.confirmQuit();
    QTRY_COMPARE(ready.size(), 1);
}

TEST_F(ExportControllerTest, AnExportThatStopsWhileTheQuestionIsShownIsSaidToHaveStopped) {
    QuitGuard& quit = *model.quitGuard();
    ExportModel* running = startRunning();
    EXPECT_FALSE(quit.mayClose());
    held.finish(cancelled);
    QTRY_COMPARE(running->state(), ExportModel::State::Editing);
    EXPECT_TRUE(quit.questionOpen());
    EXPECT_EQ(quit.question().title, "The export has stopped.");
    // The sheet closed meanwhile in another way: the question keeps what it knew.
    quit.declineQuit();
}

// A backup's session, told from another by its address alone: the held
// exporter never opens it.
BackupSessionHandle standInSession(const int& tag) {
    return BackupSessionHandle(std::shared_ptr<void>(),
                               static_cast<core_client::BackupSession*>(const_cast<void*>(static_cast<const void*>(&tag))));
}

// The core runs one export of a backup at a time: another window's export
// of the backup being exported says that it waits, until the core takes it
// up (its first report); one of another backup waits for nothing.
TEST_F(ExportControllerTest, AnExportOfABackupThatAnotherWindowExportsSaysItWaits) {
    const int first = 0, other = 0;
    const QString waiting = QStringLiteral("Waiting for another export of this backup to finish; this one starts then.");
    exports.begin(standInSession(first), conversation(7));
    exports.current()->run(destination.path());
    held.call->started.acquire();
    EXPECT_FALSE(exports.current()->waitsForOtherExport());

    ExportController& second = *model.openWindowExports();
    ExportController& third = *model.openWindowExports();
    HeldExporter secondHeld, thirdHeld;
    second.setExporter(secondHeld.exporter());
    third.setExporter(thirdHeld.exporter());
    second.begin(standInSession(first), conversation(8));
    third.begin(standInSession(other), conversation(9));
    ExportModel& waits = *second.current();
    waits.run(destination.path());
    third.current()->run(destination.path());
    EXPECT_TRUE(waits.waitsForOtherExport());
    EXPECT_EQ(waits.progressShown().title, "Exporting");
    EXPECT_EQ(waits.progressShown().subtitle, waiting);
    EXPECT_FALSE(third.current()->waitsForOtherExport());

    // The first ends; the core takes the second up and reports.
    held.finish(finishedSummary());
    QTRY_COMPARE(exports.current()->state(), ExportModel::State::Finished);
    EXPECT_TRUE(waits.waitsForOtherExport()) << "until the core says it has begun";
    ASSERT_TRUE(secondHeld.call->started.try_acquire_for(std::chrono::seconds(10)));
    secondHeld.call->observer->on_progress(core_client::ExportPhase::reading, 0, 1);
    QTRY_VERIFY(!waits.waitsForOtherExport());
    EXPECT_EQ(waits.progressShown().subtitle, "Keep this window open until the package is written.");

    // A new export of the first backup waits for the second, still running.
    HeldExporter again;
    exports.setExporter(again.exporter());
    exports.dismiss();
    exports.begin(standInSession(first), conversation(7));
    exports.current()->run(destination.path());
    EXPECT_TRUE(exports.current()->waitsForOtherExport());

    for (HeldExporter* h : {&secondHeld, &thirdHeld}) h->finish(cancelled);
    QTRY_VERIFY(!second.isRunning() && !third.isRunning());
    again.finish(cancelled);
    QTRY_VERIFY(!exports.isRunning());
}

// The core checks for a cancel last once the PDF is written, and reports at
// once that the check has passed: from then on, the question says that the export runs to its end and keeps
// its package, and a confirmed quit waits for that, saying so.
TEST_F(ExportControllerTest, PastItsLastCancelCheckTheExportIsSaidToRunToItsEnd) {
    using core_client::ExportPhase;
    QuitGuard& quit = *model.quitGuard();
    QSignalSpy ready(&quit, &QuitGuard::readyToQuit);
    ExportModel* running = startRunning();
    const auto report = [&](ExportPhase phase, std::uint64_t done, std::uint64_t total) {
        held.call->observer->on_progress(phase, done, total);
        QCoreApplication::processEvents();
    };
    // 10 messages laid out; 2 pages of 110 units each, then the last cancel
    // check's unit and the CSV's 10 rows.
    report(ExportPhase::layout, 0, 10);
    report(ExportPhase::writing, 0, 231);
    EXPECT_FALSE(quit.mayClose());
    EXPECT_EQ(quit.question().title, "An export is running.");
    EXPECT_EQ(quit.question().message,
              "If you quit now, the export is cancelled and its unfinished folder is removed.");
    report(ExportPhase::writing, 220, 231);
    EXPECT_FALSE(running->pastLastCancel()) << "the PDF is whole, the check still to come";
    EXPECT_EQ(quit.question().stopLabel, "Cancel Export and Quit");
    report(ExportPhase::writing, 221, 231);
    EXPECT_TRUE(running->pastLastCancel());
    EXPECT_EQ(quit.question().title, "The export is almost done.");
    EXPECT_EQ(quit.question().message,
              "It can no longer be cancelled. If you quit now, Quorvance quits once the package is written, and "
              "the package is kept under its own name.");
    EXPECT_EQ(quit.question().stopLabel, "Quit When Done");
    EXPECT_EQ(quit.question().keepLabel, "Don't Quit");

    quit.confirmQuit();
    EXPECT_EQ(running->progressShown().title, u"Finishing\u2026"_qs);
    EXPECT_EQ(running->progressShown().subtitle, "Quorvance quits once the package is written.");
    QTest::qWait(20);
    EXPECT_TRUE(ready.isEmpty());
    held.finish(finishedSummary());
    QTRY_COMPARE(ready.size(), 1);
    EXPECT_EQ(running->state(), ExportModel::State::Finished);
    EXPECT_EQ(running->progressShown().title, u"Finishing\u2026"_qs) << "until the program has quit";
}

// Closing the window of a running export while another window stays: the
// question names this window, and it closes once the export has stopped.
TEST_F(ExportControllerTest, ClosingTheWindowOfARunningExportAsksAndClosesOnceItStopped) {
    QuitGuard& quit = *model.quitGuard();
    QSignalSpy asked(&quit, &QuitGuard::confirmationNeeded);
    QSignalSpy closable(&quit, &QuitGuard::readyToCloseWindow);
    QObject window;
    exports.begin(nullptr, conversation(7));
    EXPECT_TRUE(quit.mayCloseWindowAlone(&window, &exports)) << "nothing runs";

    ExportModel* running = startRunning();
    EXPECT_FALSE(quit.mayCloseWindowAlone(&window, &exports));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(quit.question().title, "An export is running in this window.");
    EXPECT_EQ(quit.question().message,
              "If you close this window now, the export is cancelled and its unfinished folder is removed.");
    EXPECT_EQ(quit.question().stopLabel, "Cancel Export and Close");
    quit.confirm();
    EXPECT_FALSE(quit.quitting());
    EXPECT_EQ(running->progressShown().title, u"Cancelling\u2026"_qs);
    EXPECT_EQ(running->progressShown().subtitle, "This window closes once the export has stopped.");
    QTest::qWait(20);
    EXPECT_TRUE(closable.isEmpty());
    held.finish(cancelled);
    QTRY_COMPARE(closable.size(), 1);
    EXPECT_EQ(closable.at(0).at(0).value<QObject*>(), &window);
}

TEST(QuitGuard, StopsEveryRunningHolderAndSignalsOnceWhenNoneRuns) {
    QObject source;
    struct Work {
        bool running = false;
        int stops = 0;
    };
    Work a, b;
    QuitGuard quit;
    auto holder = [](Work& work) {
        return QuitGuard::Holder{[](Leaving) { return QuitQuestion{"t", "m", "stop", "keep"}; },
                                 [&work] { return work.running; }, [&work](Leaving) { ++work.stops; }};
    };
    quit.add(&source, &QObject::objectNameChanged, holder(a));
    quit.add(&source, &QObject::objectNameChanged, holder(b));
    QSignalSpy ready(&quit, &QuitGuard::readyToQuit);

    // Confirmed with nothing running (it ended meanwhile): ready on the next turn.
    {
        QuitGuard idle;
        QSignalSpy idleReady(&idle, &QuitGuard::readyToQuit);
        idle.confirmQuit();
        EXPECT_TRUE(idleReady.isEmpty());
        QTRY_COMPARE(idleReady.size(), 1);
    }

    a.running = b.running = true;
    quit.confirmQuit();
    quit.confirmQuit();  // twice is once
    EXPECT_EQ(a.stops, 1);
    EXPECT_EQ(b.stops, 1);
    a.running = false;
    source.setObjectName("a ended");
    QTest::qWait(20);
    EXPECT_TRUE(ready.isEmpty());
    b.running = false;
    source.setObjectName("b ended");
    EXPECT_EQ(ready.size(), 1);
    source.setObjectName("again");
    QTest::qWait(20);
    EXPECT_EQ(ready.size(), 1);
}

}  // namespace
}  // namespace qv
