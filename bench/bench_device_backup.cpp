// A device backup of 2 GB in 10,000 files from the simulated phone, over the
// simulated usbmuxd socket, against copying the same bytes over a Unix
// socket with no protocol into the same 10,000 files.
//
// Both sides create every file under the same names in the same 256 folders
// and remove their trees outside the timing; the backup's time includes its
// lookup, pairing session and greeting, its staging folder and the rename
// that puts it in place. The CPU column counts this thread only: the
// backup's work runs on the runtime's threads, so compare the process's
// user+sys time (for example with /usr/bin/time) for CPU cost.
//
// BM_DeviceBackupOverPrevious: the same 2 GB backup made again after a first
// one, the phone sending only the files that changed (a tenth). Its counters
// give the disk that the backup took beyond the previous backup at its peak
// (when the phone's last upload has been written, before the new backup
// replaces the previous one), against the size of the changed files.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "device/backup.h"
#include "device_backup_script.h"
#include "simphone/backup_service.h"
#include "simphone/simphone.h"

namespace {

namespace fs = std::filesystem;

using namespace bench_device;

constexpr const char* kUdid = "BENCH-PHONE";

fs::path scratch(const char* name) {
    fs::path dir = fs::temp_directory_path() / (std::string("qv-bench-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void BM_DeviceBackup(benchmark::State& state) {
    simphone::Simulator sim;
    sim.add_paired_phone(simphone::Entry{1, kUdid, "USB"}, simphone::PairingIdentities::generate());
    simphone::enable_backup_service(sim, kUdid, backup_script(kUdid));
    device::ClientConfig config;
    config.usbmuxd_socket = sim.socket_path();

    for (auto _ : state) {
        fs::path root = scratch("backup");
        auto done = device::block_on(device::backup(kUdid, root, nullptr, device::CancelToken(), config));
        if (!done) state.SkipWithError(done.error().display().c_str());
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiles * kFileSize));
}

// The disk blocks under `dir`, each file counted once however many names it has.
std::uint64_t disk_used(const fs::path& dir) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::uint64_t bytes = 0;
    for (auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) != 0 || !seen.emplace(st.st_dev, st.st_ino).second) continue;
        bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
    return bytes;
}

void BM_DeviceBackupOverPrevious(benchmark::State& state) {
    simphone::Simulator sim;
    sim.add_paired_phone(simphone::Entry{1, kUdid, "USB"}, simphone::PairingIdentities::generate());
    device::ClientConfig config;
    config.usbmuxd_socket = sim.socket_path();
    constexpr std::size_t kChanged = kFiles / 10;
    const double changed_bytes = static_cast<double>(kChanged * kFileSize);
    double peak_extra = 0;

    for (auto _ : state) {
        state.PauseTiming();
        fs::path root = scratch("incremental");
        simphone::enable_backup_service(sim, kUdid, backup_script(kUdid));
        if (auto first = device::block_on(device::backup(kUdid, root, nullptr, device::CancelToken(), config)); !first)
            state.SkipWithError(first.error().display().c_str());
        const std::uint64_t previous = disk_used(root);
        ::sync();  // the first backup's writing is not the timed one's
        simphone::enable_backup_service(sim, kUdid, changed_files_script(kUdid, kChanged));
        // Reports come on this thread, each delivered before the new backup
        // takes the previous one's place; the one that counts the last
        // changed file says that the staging folder holds everything.
        auto measure = std::make_shared<const std::function<void(const device::Progress&)>>(
            [&, measured = false](const device::Progress& p) mutable {
                if (measured || p.files_received < kChanged) return;
                measured = true;
                state.PauseTiming();
                peak_extra = std::max(peak_extra, static_cast<double>(disk_used(root)) - static_cast<double>(previous));
                state.ResumeTiming();
            });
        state.ResumeTiming();
        auto done = device::block_on(device::backup(kUdid, root, measure, device::CancelToken(), config));
        if (!done) state.SkipWithError(done.error().display().c_str());
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
    }
    state.counters["changed_MB"] = changed_bytes / 1e6;
    state.counters["extra_disk_MB"] = peak_extra / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChanged * kFileSize));
}

void BM_PlainSocketCopy(benchmark::State& state) {
    auto body = file_body();
    for (auto _ : state) {
        fs::path root = scratch("plain");
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) state.SkipWithError("socketpair");
        std::thread sender([&] {
            for (std::size_t i = 0; i < kFiles; ++i) {
                const char* p = body->data();
                std::size_t left = body->size();
                while (left > 0) {
                    ssize_t n = ::write(fds[1], p, left);
                    if (n <= 0) return;
                    p += n;
                    left -= static_cast<std::size_t>(n);
                }
            }
            ::close(fds[1]);
        });
        std::vector<char> buffer(1 << 20);
        for (std::size_t i = 0; i < kFiles; ++i) {
            fs::path path = root / file_name(i);
            fs::create_directories(path.parent_path());
            std::ofstream out(path, std::ios::binary);
            std::size_t left = kFileSize;
            while (left > 0) {
                ssize_t n = ::read(fds[0], buffer.data(), std::min(left, buffer.size()));
                if (n <= 0) break;
                out.write(buffer.data(), n);
                left -= static_cast<std::size_t>(n);
            }
        }
        sender.join();
        ::close(fds[0]);
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiles * kFileSize));
}

BENCHMARK(BM_PlainSocketCopy)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DeviceBackup)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DeviceBackupOverPrevious)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
