// Start of the application to its first frame, measured as a whole process: each
// iteration starts a new process (this program in its child role), which builds
// the real window the way the program does and reports its first frame through
// a pipe. The time runs from fork() to that report, with the child bound to two
// CPUs. It needs a display (xvfb-run) or uses the offscreen platform.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "app_folders.h"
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
    QObject::connect(quickWindow, &QQuickWindow::frameSwapped, &app, [reportFd] {
        static bool reported = false;
        if (reported) return;
        reported = true;
        const char byte = 1;
        (void)!::write(reportFd, &byte, 1);
        QCoreApplication::quit();
    }, Qt::QueuedConnection);
    return app.exec();
}

void BM_StartToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        int report[2];
        if (::pipe(report) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            CPU_SET(0, &cpus);
            CPU_SET(1, &cpus);
            ::sched_setaffinity(0, sizeof cpus, &cpus);
            ::setenv(childRole, std::to_string(report[1]).c_str(), 1);
            ::execl("/proc/self/exe", "bench_app_start", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(report[1]);
        char byte = 0;
        const bool framed = ::read(report[0], &byte, 1) == 1;
        const auto framedAt = std::chrono::steady_clock::now();
        ::close(report[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!framed) {
            state.SkipWithError("the window showed no frame");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(framedAt - started).count());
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
