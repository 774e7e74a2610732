// A device backup of 2 GB in 10,000 files from the simulated phone at the
// usbmuxd socket the core always uses, made twice: by the core alone (the
// window's device call made on the benchmark's thread, with an observer that
// only counts the reports) and through the window's job (AppModel's
// DeviceBackupJobs started for the phone, waited for in the main event loop).
//
// The job should keep at least 90% of the core's throughput (ratio_to_core,
// given when both ran in this process), and the main thread should handle a
// bounded number of events per second however many files arrive:
// main_events_per_s counts every event that an event filter on the
// application saw during the job, model_updates_per_s the job's changes that
// reached AppModel (backupJobsChanged). load_1m is the machine's load average
// when the case ends: other work on the machine slows both cases, so compare
// runs of the cases alone (--benchmark_filter) too. The CPU column is the
// benchmark's thread only, which also removes each backup (outside the
// measured time).
//
// The program first moves into a mount namespace of its own with an empty
// folder over the usbmuxd socket's (socket_folder/private_socket_folder.h).
//   scripts/bench bench_device_backup_window
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "application/app_model.h"
#include "device/device_backup_jobs.h"
#include "device/device_calls.h"
#include "device_backup_script.h"
#include "desktop/app_folders.h"
#include "desktop/user_defaults.h"
#include "process/worker_pools.h"
#include "shared/formatting.h"
#include "simphone/backup_service.h"
#include "simphone/simphone.h"
#include "socket_folder/private_socket_folder.h"
#include "window_benchmarks.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUdid = "00008030-001A2B3C4D5E802E";

// The simulated phone with the script, started on first use: after main()
// has made the socket's folder private.
struct Phone {
    simphone::Simulator sim{socket_folder::kUsbmuxdSocket};
    Phone() {
        sim.add_paired_phone({1, kUdid, "USB"}, simphone::PairingIdentities::generate());
        simphone::enable_backup_service(sim, kUdid, bench_device::backup_script(kUdid));
    }
};

void ensurePhone() { static const Phone phone; }

double loadAverage() {
    double load = 0;
    return ::getloadavg(&load, 1) == 1 ? load : -1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<double> coreBytesPerSecond;

struct CountedReports final : core_client::BackupObserver {
    std::atomic<std::uint64_t> count = 0;
    void on_progress(const core_client::BackupProgress&) override { count.fetch_add(1, std::memory_order_relaxed); }
};

void BM_CoreDeviceBackup(benchmark::State& state) {
    ensurePhone();
    const QTemporaryDir root;
    const auto calls = qv::coreDeviceCalls();
    double seconds = 0;
    std::uint64_t reports = 0;
    for (auto _ : state) {
        auto observer = std::make_shared<CountedReports>();
        const auto start = std::chrono::steady_clock::now();
        const auto folder = calls.backup(kUdid, root.path().toStdString(), observer, core_client::CancelToken{});
        const double elapsed = secondsSince(start);
        state.SetIterationTime(elapsed);
        if (!folder) {
            state.SkipWithError(qv::userMessage(folder.error()).toStdString().c_str());
            return;
        }
        seconds += elapsed;
        reports += observer->count;
        fs::remove_all(*folder);
    }
    const double bytes = static_cast<double>(state.iterations() * bench_device::kBytes);
    coreBytesPerSecond = bytes / seconds;
    state.counters["bytes_per_s"] = *coreBytesPerSecond;
    state.counters["core_reports_per_s"] = static_cast<double>(reports) / seconds;
    state.counters["load_1m"] = loadAverage();
}
BENCHMARK(BM_CoreDeviceBackup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

class EventCount final : public QObject {
public:
    std::uint64_t count = 0;
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};

void BM_WindowDeviceBackup(benchmark::State& state) {
    ensurePhone();
    const QTemporaryDir dir;
    qv::WorkerPools pools;
    qv::AppFolders folders({dir.path() + "/data", dir.path() + "/cache"});
    qv::UserDefaults defaults(dir.path() + "/defaults.json");
    qv::AppModel model(pools, folders, defaults);
    model.setDeviceCalls(qv::coreDeviceCalls(), std::chrono::seconds(2));
    auto& jobs = *model.deviceJobs();
    std::uint64_t updates = 0;
    QObject::connect(&model, &qv::AppModel::backupJobsChanged, [&updates] { ++updates; });
    EventCount events;
    double seconds = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&jobs, &qv::DeviceBackupJobs::allEnded, &loop, &QEventLoop::quit);
        qApp->installEventFilter(&events);
        const auto start = std::chrono::steady_clock::now();
        jobs.start(kUdid);
        loop.exec();
        const double elapsed = secondsSince(start);
        qApp->removeEventFilter(&events);
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        const auto job = jobs.job(kUdid);
        if (job.state == qv::BackupJob::Failed) {
            state.SkipWithError(job.message.toStdString().c_str());
            return;
        }
        // What the job's end queued (listing and selecting the new backup)
        // runs before its folder goes.
        QCoreApplication::processEvents();
        fs::remove_all(model.backupRoot() + "/" + kUdid);
    }
    const double bytes = static_cast<double>(state.iterations() * bench_device::kBytes);
    state.counters["bytes_per_s"] = bytes / seconds;
    if (coreBytesPerSecond) state.counters["ratio_to_core"] = bytes / seconds / *coreBytesPerSecond;
    state.counters["main_events_per_s"] = static_cast<double>(events.count) / seconds;
    state.counters["model_updates_per_s"] = static_cast<double>(updates) / seconds;
    state.counters["load_1m"] = loadAverage();
    pools.drain(std::chrono::seconds(30));
}
BENCHMARK(BM_WindowDeviceBackup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: only a process without threads may enter a new
    // user namespace.
    using namespace socket_folder;
    if (const auto why = make_socket_folder_private(kUsbmuxdSocket)) {
        std::fprintf(stderr, "no private folder for the usbmuxd socket: %s\n", why->c_str());
        return 1;
    }
    return run_window_benchmarks(argc, argv);
}
