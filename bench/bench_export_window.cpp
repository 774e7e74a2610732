// An export of one conversation of 10,000 messages started from the window
// (the export model: its previewer, its coalesced progress and the outcome
// delivered on the main thread) against the same export through the core
// alone, called on the benchmark's thread with an observer that does nothing
// and no previewer. The window's
// path should cost at most 1.05 times the core's.
//   scripts/bench bench_export_window
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core_client/callbacks.h"
#include "core_client/objects.h"
#include "core_client/session.h"
#include "export/export_model.h"
#include "desktop/user_defaults.h"
#include "process/worker_pools.h"
#include "window_backups.h"
#include "window_benchmarks.h"

namespace fs = std::filesystem;

namespace {

constexpr int messageCount = 10'000;

// One open backup shared by both cases, so that both export from the same
// extracted database.
struct Fixture {
    QTemporaryDir dir;
    qv::WorkerPools pools;
    qv::UserDefaults defaults{dir.path() + "/defaults.json"};
    qv::BackupSessionHandle session;
    core_client::Conversation conversation;

    Fixture() {
        const std::string path = (dir.path() + "/backup").toStdString();
        writeChatBackup(path, messageCount, ChatTexts::WrappingTexts);
        QDir().mkpath(dir.path() + "/work");
        session = qv::shareSession(
            core_client::BackupSession::open(path, std::nullopt, (dir.path() + "/work").toStdString()), pools);
        conversation = session->conversations().front();
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

struct IgnoredProgress final : core_client::ExportObserver {
    void on_progress(core_client::ExportPhase, std::uint64_t, std::uint64_t) override {}
};

void BM_CoreExport(benchmark::State& state) {
    Fixture& f = fixture();
    const qv::ExportModel model(f.session, f.conversation, f.pools, f.defaults);
    const auto options = model.makeOptions();
    for (auto _ : state) {
        QTemporaryDir destination;
        core_client::ExportCancelToken token;
        QElapsedTimer timer;
        timer.start();
        const auto summary = f.session->export_conversation(options, destination.path().toStdString(), nullptr,
                                                            std::make_shared<IgnoredProgress>(), token);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(summary.pages);
        state.counters["pages"] = summary.pages;
    }
}
BENCHMARK(BM_CoreExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WindowExport(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        QTemporaryDir destination;
        qv::ExportModel model(f.session, f.conversation, f.pools, f.defaults);
        QElapsedTimer timer;
        timer.start();
        model.run(destination.path());
        while (model.isRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (model.state() != qv::ExportModel::State::Finished) {
            state.SkipWithError(model.failureText().toStdString().c_str());
            return;
        }
        state.counters["pages"] = model.summary()->pages;
    }
}
BENCHMARK(BM_WindowExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return run_window_benchmarks(argc, argv);
}
