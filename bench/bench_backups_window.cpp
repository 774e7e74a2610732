// The window with backups: opening an encrypted backup from the window (the
// session model's open, delivered on the main thread of the loaded window)
// against the core's own open of the same backup (open, summary and
// conversations on one thread), and the start of the window with 50 backups
// in the application's own folder.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core_client/backups.h"
#include "core_client/session.h"
#include "first_frame.h"
#include "desktop/app_folders.h"
#include "window_application.h"
#include "window_backups.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* password = "bench password";
constexpr const char* childRole = "QV_BENCH_BACKUPS_FIRST_FRAME_FD";
constexpr const char* dataRole = "QV_BENCH_BACKUPS_DATA";

struct EncryptedFixture {
    QTemporaryDir dir;
    std::string path = (dir.path() + "/backup").toStdString();
    EncryptedFixture() { writeChatBackup(path, 200'000, ChatTexts::Plain, std::string(password)); }
};

const EncryptedFixture& encryptedFixture() {
    static EncryptedFixture fixture;
    return fixture;
}

void BM_CoreOpensEncryptedBackup(benchmark::State& state) {
    const auto& fixture = encryptedFixture();
    QTemporaryDir work;
    for (auto _ : state) {
        auto session = core_client::BackupSession::open(fixture.path, std::string(password), work.path().toStdString());
        benchmark::DoNotOptimize(session.summary());
        benchmark::DoNotOptimize(session.conversations());
        state.PauseTiming();
        {
            auto released = std::move(session);
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CoreOpensEncryptedBackup)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WindowOpensEncryptedBackup(benchmark::State& state) {
    const auto& fixture = encryptedFixture();
    QTemporaryDir scratch;
    qv::AppFolders folders({scratch.path() + "/data", scratch.path() + "/cache"});
    folders.claimWorkRoot();
    qv::WindowApplication app(folders);
    const bool withWindow = state.range(0) != 0;
    QQuickWindow* window = withWindow ? app.load() : nullptr;
    if (withWindow && !window) {
        state.SkipWithError("no window");
        return;
    }
    if (window) window->show();
    // Let the start task list the (empty) folders first.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    qv::AppModel& model = app.appModel();
    model.setOpenedBackups({core_client::describe_backup(fixture.path)});
    const QString path = QString::fromStdString(fixture.path);
    // From the password's submission (the prompt already shown) to the
    // conversation list built for the open backup.
    model.selectBackup(path);
    for (auto _ : state) {
        qv::SessionModel* session = model.selectedSession();
        if (!session) {
            state.SkipWithError("the backup is not listed");
            return;
        }
        // Until the open state is published (and the page it shows built);
        // what the window does on later turns (the first conversation's
        // thread) is not part of opening.
        QElapsedTimer timer;
        qint64 openAt = -1;
        QObject::connect(session, &qv::SessionModel::stateChanged, session, [&] {
            if (openAt < 0 && session->stateKind() == qv::SessionModel::State::Open) openAt = timer.nsecsElapsed();
        });
        timer.start();
        session->openWithPassword(QString::fromUtf8(password));
        while (openAt < 0) {
            if (session->stateKind() != qv::SessionModel::State::Opening) {
                state.SkipWithError("the backup did not open");
                return;
            }
            // Sleeps until something arrives (the open's result).
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        state.SetIterationTime(static_cast<double>(openAt) / 1e9);
        model.clearSelection();
        model.closeSession(fixture.path);
        QCoreApplication::processEvents();
        app.pools().drain(std::chrono::seconds(30));
        model.selectBackup(path);
        QCoreApplication::processEvents();
    }
    app.shutdown(std::chrono::seconds(30));
}
BENCHMARK(BM_WindowOpensEncryptedBackup)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The child: the real window over a data folder that holds 50 backups; it
// reports the first frame drawn once the start task has listed them.
int runChild(int argc, char** argv, int reportFd, const QString& data) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quorvance"));
    QTemporaryDir scratch;
    qv::AppFolders folders({data, scratch.path() + QStringLiteral("/cache")});
    folders.claimWorkRoot();
    qv::WindowApplication window(folders);
    QQuickWindow* quickWindow = window.load();
    if (!quickWindow) return 1;
    qv::AppModel& model = window.appModel();
    reportFirstFrame(quickWindow, reportFd, [&model] { return model.appBackups().size() >= 50; });
    // A frame after the lists changed.
    QObject::connect(&model, &qv::AppModel::appBackupsChanged, quickWindow, &QQuickWindow::update);
    return app.exec();
}

void BM_StartToFirstFrameWith50Backups(benchmark::State& state) {
    QTemporaryDir data;
    const fs::path root = (data.path() + "/Dellmorrow/Backups").toStdString();
    writeChatBackup(root / "backup-00", 250, ChatTexts::Plain);
    for (int i = 1; i < 50; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "backup-%02d", i);
        fs::copy(root / "backup-00", root / name, fs::copy_options::recursive);
    }
    for (auto _ : state) {
        const auto seconds = secondsToFirstFrame("bench_backups_window", childRole,
                                                 {{dataRole, data.path().toLocal8Bit().toStdString()}});
        if (!seconds) {
            state.SkipWithError("the window showed no frame with the backups");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}
BENCHMARK(BM_StartToFirstFrameWith50Backups)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (const char* fd = std::getenv(childRole)) return runChild(argc, argv, std::atoi(fd), QString::fromLocal8Bit(std::getenv(dataRole)));
    // The system backup folder is found under HOME: an empty one of our own.
    QTemporaryDir home;
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    benchmark::Initialize(&argc, argv);
    // The window benchmark needs the application; the start benchmark forks
    // before it would matter, as its children start fresh processes.
    QGuiApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
