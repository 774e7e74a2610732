// How often the real window draws while work runs behind it, and what the
// drawing costs: an export of a large conversation from the window's export
// sheet, and a device backup whose phone reports every fifth of a
// millisecond, with an estimate or without, watched on the device page (the
// sidebar's ring beside it). Counted per run: the frames
// swapped (frames_per_s, median_frame_ms between them), the changes the
// model published (published_per_s: the export's state, the backup jobs),
// the process's CPU
// time over the run's wall time (process_cpu_pct), and of that what the
// work's own thread spent (work_cpu_pct; the rest is the window's: the main
// thread's bindings and the drawing).
//
// Draws on the platform given (QT_QPA_PLATFORM), else xcb where there is a
// display, else offscreen, as the application draws (its software renderer):
//   xvfb-run -a -s "-screen 0 1600x1200x24" scripts/bench bench_progress_frames
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "application/app_model.h"
#include "core_client/session.h"
#include "desktop/app_folders.h"
#include "device/device_backup_jobs.h"
#include "device/device_polling.h"
#include "export/export_controller.h"
#include "process/session_handle.h"
#include "window_application.h"
#include "window_backups.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double cpuSeconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The frames a window swaps, with the moments between them.
class FrameCounter {
public:
    explicit FrameCounter(QQuickWindow* window) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            if (!counting_) return;
            const auto now = Clock::now();
            if (frames_ > 0) gaps_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
            last_ = now;
            ++frames_;
        }, Qt::DirectConnection);
    }
    void start() {
        frames_ = 0;
        gaps_.clear();
        counting_ = true;
    }
    void stop() { counting_ = false; }
    int frames() const { return frames_; }
    double medianGapMs() {
        if (gaps_.empty()) return 0;
        std::nth_element(gaps_.begin(), gaps_.begin() + static_cast<std::ptrdiff_t>(gaps_.size() / 2), gaps_.end());
        return gaps_[gaps_.size() / 2];
    }

private:
    std::atomic<bool> counting_{false};
    int frames_ = 0;
    Clock::time_point last_;
    std::vector<double> gaps_;
};

// Runs the event loop for `duration`, sleeping while nothing happens: a loop
// that polls would spend the CPU this measures.
void settle(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds, looking every 20 ms; false when
// `bound` passed first.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > std::chrono::milliseconds(bound).count()) loop.quit();
    });
    look.start();
    if (!done()) loop.exec();
    return done();
}

// The application with its window shown at the usual size, over folders of
// its own.
struct ShownWindow {
    QTemporaryDir scratch;
    qv::AppFolders folders{{scratch.path() + "/data", scratch.path() + "/cache"}};
    std::unique_ptr<qv::WindowApplication> app;
    QQuickWindow* window = nullptr;

    ShownWindow() {
        folders.claimWorkRoot();
        app = std::make_unique<qv::WindowApplication>(folders);
        window = app->load();
        if (!window) return;
        window->resize(1280, 800);
        window->show();
        settle(500ms);
    }
    ~ShownWindow() {
        if (app) app->shutdown(30s);
    }
};

struct Measured {
    int frames = 0;
    int published = 0;
    double seconds = 0;
    double medianGapMs = 0;
    double processCpu = 0;
    double workCpu = 0;
};

void report(benchmark::State& state, const Measured& m) {
    state.SetIterationTime(m.seconds);
    state.counters["frames_per_s"] = m.frames / m.seconds;
    state.counters["median_frame_ms"] = m.medianGapMs;
    state.counters["published_per_s"] = m.published / m.seconds;
    state.counters["process_cpu_pct"] = 100 * m.processCpu / m.seconds;
    state.counters["work_cpu_pct"] = 100 * m.workCpu / m.seconds;
}

// Starts the work, then runs the event loop until `done` holds: the frames,
// time and CPU of that run. None when it ran past `bound`. `published`
// counts what the work's model published during the run.
std::optional<Measured> measureRun(FrameCounter& counter, const std::atomic<double>& workCpu, const int& published,
                                   const std::function<void()>& start, const std::function<bool()>& done,
                                   std::chrono::seconds bound) {
    counter.start();
    const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto started = Clock::now();
    start();
    if (!waitUntil(done, bound)) return std::nullopt;
    Measured m;
    m.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    m.processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
    counter.stop();
    m.frames = counter.frames();
    m.medianGapMs = counter.medianGapMs();
    m.workCpu = workCpu;
    m.published = published;
    return m;
}

struct LargeExport {
    QTemporaryDir dir;
    LargeConversation written = writeLargeConversation(dir.path().toStdString() + "/large", 40'000, 2'000);
};

const LargeExport& largeExport() {
    static LargeExport fixture;
    return fixture;
}

void BM_FramesWhileExporting(benchmark::State& state) {
    const LargeExport& fixture = largeExport();
    ShownWindow shown;
    if (!shown.window) return state.SkipWithError("no window");
    auto* exports = shown.window->property("exports").value<qv::ExportController*>();
    if (!exports) return state.SkipWithError("the window has no export controller");
    QTemporaryDir work;
    auto session = qv::shareSession(
        core_client::BackupSession::open(fixture.written.backup.string(), std::nullopt, work.path().toStdString()),
        shown.app->pools());
    core_client::Conversation conversation;
    for (const auto& candidate : session->conversations())
        if (candidate.id == fixture.written.chat) conversation = candidate;
    // The export's own thread's CPU time, as the core spends it.
    auto workCpu = std::make_shared<std::atomic<double>>(0);
    exports->setExporter([inner = qv::coreConversationExporter(), workCpu](auto&&... arguments) {
        const double before = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        auto outcome = inner(arguments...);
        *workCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
        return outcome;
    });
    FrameCounter counter(shown.window);
    Measured total;
    for (auto _ : state) {
        exports->begin(session, conversation);
        qv::ExportModel* model = exports->current();
        if (!model) return state.SkipWithError("no export sheet");
        settle(800ms);  // the sheet slides in
        QTemporaryDir destination;
        int published = 0;
        const auto counting = QObject::connect(model, &qv::ExportModel::stateChanged, model, [&] { ++published; });
        const auto m = measureRun(
            counter, *workCpu, published, [&] { model->run(destination.path()); },
            [&] { return !model->isRunning(); }, 600s);
        if (!m) return state.SkipWithError("the export ran on");
        QObject::disconnect(counting);
        if (model->state() != qv::ExportModel::State::Finished)
            return state.SkipWithError(model->failureText().toStdString().c_str());
        report(state, *m);
        exports->dismiss();
        settle(500ms);
    }
}
BENCHMARK(BM_FramesWhileExporting)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

constexpr const char* kUdid = "00008110-001A2B3C4D5E801E";

// A phone that reports every fifth of a millisecond for `duration`, then
// gives the backup as cancelled (nothing to list): a slice of a whole backup
// of some eight minutes, its percentage rising by two, or with no estimate
// at all (the spinners turn on the beat).
qv::DeviceCalls floodingPhone(std::chrono::milliseconds duration, std::shared_ptr<std::atomic<double>> workCpu,
                              bool estimates) {
    using core_client::CoreError;
    qv::DeviceCalls calls;
    calls.list = [] {
        return qv::Outcome<std::vector<core_client::ConnectedDevice>>(
            std::unexpected(qv::Failure{CoreError(CoreError::Case::NoDevice, "")}));
    };
    calls.info = [](const std::string&) -> qv::Outcome<core_client::DeviceInfo> {
        return std::unexpected(qv::Failure{CoreError(CoreError::Case::NotPaired, "")});
    };
    calls.pair = [](const std::string&) -> qv::Outcome<qv::Done> {
        return std::unexpected(qv::Failure{CoreError(CoreError::Case::PairingDenied, "")});
    };
    calls.backup = [duration, workCpu, estimates](const std::string&, const std::string&,
                                       std::shared_ptr<core_client::BackupObserver> observer,
                                       const core_client::CancelToken&) -> qv::Outcome<std::string> {
        const double before = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto started = Clock::now();
        std::uint32_t files = 0;
        for (auto now = started; now - started < duration; now = Clock::now()) {
            const double share = std::chrono::duration<double>(now - started) / duration;
            ++files;
            observer->on_progress({estimates ? 40 + 2 * share : -1, files * 40'000ull, files});
            std::this_thread::sleep_for(200us);
        }
        *workCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
        return std::unexpected(qv::Failure{CoreError(CoreError::Case::Cancelled, "")});
    };
    return calls;
}

void BM_FramesWhileBackingUp(benchmark::State& state) {
    ShownWindow shown;
    if (!shown.window) return state.SkipWithError("no window");
    qv::AppModel& model = shown.app->appModel();
    auto workCpu = std::make_shared<std::atomic<double>>(0);
    model.setDeviceCalls(floodingPhone(10s, workCpu, state.range(0) != 0), qv::DevicePolling::standardInterval);
    model.setDevices({{kUdid, core_client::Transport::usb, true,
                       core_client::DeviceInfo{kUdid, "Dana\u2019s iPhone", "F2LXK0ABCDEF", "iPhone16,1", "17.4",
                                               "21E237", false}}});
    model.selectDevice(QString::fromLatin1(kUdid));
    settle(800ms);
    FrameCounter counter(shown.window);
    int published = 0;
    QObject::connect(&model, &qv::AppModel::backupJobsChanged, &model, [&] { ++published; });
    for (auto _ : state) {
        qv::DeviceBackupJobs* jobs = model.deviceJobs();
        published = 0;
        const auto m = measureRun(
            counter, *workCpu, published, [&] { jobs->start(QString::fromLatin1(kUdid)); },
            [&] { return !jobs->anyRunning(); }, 60s);
        if (!m) return state.SkipWithError("the backup ran on");
        report(state, *m);
        settle(500ms);
    }
}
// Argument: whether the phone gives an estimate (1) or none (0).
BENCHMARK(BM_FramesWhileBackingUp)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", display ? "xcb" : "offscreen", 0);
    // The system backup folder is found under HOME: an empty one of our own.
    QTemporaryDir home;
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        ::setenv(name, (home.path() + "/" + name).toLocal8Bit().constData(), 1);
    benchmark::Initialize(&argc, argv);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quorvance"));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
