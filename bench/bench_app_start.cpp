// Start of the application to its first frame, measured as a whole process: each
// iteration starts a new process (this program in its child role), which builds
// the real window the way the program does and reports its first frame through
// a pipe. The time runs from fork() to that report, with the child bound to two
// CPUs. It needs a display (xvfb-run) or uses the offscreen platform.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

#include "first_frame.h"
#include "desktop/app_folders.h"
#include "window_application.h"

namespace {

constexpr const char* childRole = "QV_BENCH_FIRST_FRAME_FD";

int runChild(int argc, char** argv, int reportFd) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quorvance"));
    QTemporaryDir scratch;
    qv::AppFolders folders({scratch.path() + QStringLiteral("/data"), scratch.path() + QStringLiteral("/cache")});
    folders.claimWorkRoot();
    qv::WindowApplication window(folders);
    QQuickWindow* quickWindow = window.load();
    if (!quickWindow) return 1;
    reportFirstFrame(quickWindow, reportFd);
    return app.exec();
}

void BM_StartToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        const auto seconds = secondsToFirstFrame("bench_app_start", childRole);
        if (!seconds) {
            state.SkipWithError("the window showed no frame");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (const char* fd = std::getenv(childRole)) return runChild(argc, argv, std::atoi(fd));
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
