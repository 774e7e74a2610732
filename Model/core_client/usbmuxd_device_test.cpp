// Device calls as the application makes them: through the caller library and
// the shared library, whose core always connects to the usbmuxd socket at its
// fixed place. The test program runs in a mount namespace of its own where
// that place is a private folder (see socket_folder/private_socket_folder.h), and
// the simulated iPhone listens there. Where the system refuses the namespace,
// every test is skipped with the reason.
//
// The futures are polled on a pool of one thread: a call that waits on the
// phone or on a timer must not hold it.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core_client/device.h"
#include "core_client/future_driver.h"
#include "simphone/backup_service.h"
#include "simphone/pairing.h"
#include "simphone/simphone.h"
#include "socket_folder/private_socket_folder.h"

using namespace std::chrono_literals;
using namespace core_client;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUdid = "00008030-001A2B3C4D5E802E";
constexpr const char* kUnpaired = "00008110-000E1C2A3B4D5F6A";

class Reports final : public BackupObserver {
public:
    void on_progress(const BackupProgress& progress) override {
        std::lock_guard lock(mutex_);
        seen_.push_back(progress);
    }
    std::vector<BackupProgress> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<BackupProgress> seen_;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PhoneAtTheUsbmuxdSocket : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto& why = socket_folder::socket_folder_refusal())
            GTEST_SKIP() << "no private folder for the usbmuxd socket: " << *why;
        sim = std::make_unique<simphone::Simulator>(socket_folder::kUsbmuxdSocket);
        static const auto identities = simphone::PairingIdentities::generate();
        sim->add_paired_phone({7, kUdid, "USB"}, identities);
        sim->add_entry({8, kUnpaired, "Network"});
        sim->with_phone(kUdid, simphone::set_sample_details);
        base = fs::temp_directory_path() / ("qv-usbmuxd-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base);
    }
    void TearDown() override {
        if (!sim) return;
        EXPECT_TRUE(sim->wait_until_all_closed()) << "a connection was left open";
        EXPECT_EQ(detail::parked_calls(), 0u);
        EXPECT_EQ(backup_observers().size(), 0u) << "an observer handle was never given back";
        fs::remove_all(base);
    }

    // Bounded so that a held thread fails the test instead of hanging it.
    template <class T>
    T within_limit(std::future<T>& result) {
        if (result.wait_for(60s) != std::future_status::ready) throw std::runtime_error("the call never completed");
        return result.get();
    }
    template <class T>
    CoreError::Case error_of(std::future<T>& result) {
        try {
            within_limit(result);
        } catch (const CoreError& e) {
            return e.kind();
        }
        ADD_FAILURE() << "the call succeeded";
        return CoreError::Case::Other;
    }

    std::unique_ptr<simphone::Simulator> sim;
    ThreadPool pool{1};
    fs::path base;
};

}  // namespace

TEST_F(PhoneAtTheUsbmuxdSocket, ListsAndDescribes) {
    auto listed = list_devices(pool);
    EXPECT_EQ(within_limit(listed), (std::vector<ConnectedDevice>{{kUdid, Transport::usb, true},
                                                                  {kUnpaired, Transport::network, false}}));
    auto details = device_info(kUdid, pool);
    EXPECT_EQ(within_limit(details),
              (DeviceInfo{kUdid, "Ada's iPhone", "F2LXK0ABCDEF", "iPhone14,5", "17.4.1", "21E237", true}));
    auto unpaired = device_info(kUnpaired, pool);
    EXPECT_EQ(error_of(unpaired), CoreError::Case::NotPaired);
    auto absent = device_info("NOT-ATTACHED", pool);
    EXPECT_EQ(error_of(absent), CoreError::Case::NoDevice);
}

TEST_F(PhoneAtTheUsbmuxdSocket, PairingWaitsOnItsTimerWhileListingsComplete) {
    // Two "still waiting for the user" answers: the pairing asks again after
    // the core's own resend delay each time, sleeping on a timer in between.
    auto log = simphone::enable_pairing(*sim, kUnpaired, {.pending = 2});
    auto pairing = pair_device(kUnpaired, pool);
    int listings_while_pairing = 0;
    while (pairing.wait_for(0s) != std::future_status::ready) {
        auto listed = list_devices(pool);
        const auto devices = within_limit(listed);
        ASSERT_EQ(devices.size(), 2u);
        if (pairing.wait_for(0s) != std::future_status::ready && log->count() >= 1) ++listings_while_pairing;
        std::this_thread::sleep_for(50ms);
    }
    within_limit(pairing);
    EXPECT_EQ(log->count(), 3);
    EXPECT_GT(listings_while_pairing, 0) << "no listing completed while the pairing waited";
    {
        std::lock_guard lock(log->mutex);
        EXPECT_TRUE(log->problems.empty()) << log->problems.front();
    }
    auto listed = list_devices(pool);
    EXPECT_EQ(within_limit(listed).at(1), (ConnectedDevice{kUnpaired, Transport::network, true}));

    // The user's refusal reaches the caller as its own case.
    simphone::enable_pairing(*sim, kUnpaired, {.refusal = "UserDeniedPairing"});
    auto denied = pair_device(kUnpaired, pool);
    EXPECT_EQ(error_of(denied), CoreError::Case::PairingDenied);
}

TEST_F(PhoneAtTheUsbmuxdSocket, ABackupReportsProgressFromNoEstimateToThePhones) {
    using namespace simphone::backup;
    const std::string udid = kUdid;
    const std::map<std::string, std::string> phone_files{
        {"Info.plist", "info"}, {"ab/ab12", std::string(20'000, 'x')}, {"Manifest.db", "manifest"}};
    // As a phone sends its files: most ended by its end marker, some by an
    // empty block, one that it cannot read; on the way it asks for disk space
    // to be purged, is refused and carries on.
    auto log = simphone::enable_backup_service(
        *sim, kUdid,
        {{FreeSpace{}, std::nullopt},
         {Upload{{{udid + "/Info.plist", phone_files.at("Info.plist")},
                  {udid + "/ab/ab12", phone_files.at("ab/ab12"), FileEnd::success},
                  {udid + "/cd/cd34", "", FileEnd::unreadable, {}, "No such file or directory"}}},
          40.0},
         {PurgeDiskSpace{}, 60.0},
         {Upload{{{udid + "/Manifest.db", phone_files.at("Manifest.db")}}}, 95.0},
         {Finish{0, std::nullopt}, std::nullopt}});
    auto reports = std::make_shared<Reports>();
    CancelToken token;
    auto done = backup_device(kUdid, (base / "root").string(), reports, token, pool);
    EXPECT_EQ(within_limit(done), (base / "root" / kUdid).string());
    std::map<std::string, std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(base / "root" / kUdid))
        if (entry.is_regular_file())
            written[fs::relative(entry.path(), base / "root" / kUdid).string()] = read_file(entry.path());
    EXPECT_EQ(written, phone_files);

    const auto seen = reports->seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().percent, -1);
    EXPECT_EQ(seen.back().percent, 95.0);
    EXPECT_GE(seen.back().bytesDone, 20'000u);
    // The file count is the phone's upload request's (two, then one; the
    // unreadable file is not counted): it starts again with the second.
    std::uint32_t most = 0;
    for (const auto& report : seen) most = std::max(most, report.filesReceived);
    EXPECT_EQ(most, 2u);
    EXPECT_EQ(seen.back().filesReceived, 1u);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].bytesDone, seen[i - 1].bytesDone);
    ASSERT_TRUE(log->wait_done(5s));
    std::lock_guard lock(log->mutex);
    EXPECT_TRUE(log->problems.empty()) << log->problems.front();
    ASSERT_TRUE(log->recording.has_value());
    EXPECT_EQ(log->recording->status_codes, (std::vector<std::int64_t>{0, -13, -1, 0}));
    EXPECT_EQ(log->recording->status_texts.at(2), "Operation not supported");
    EXPECT_TRUE(log->recording->disconnect_received);
}

TEST_F(PhoneAtTheUsbmuxdSocket, CancellingDuringAHangEndsTheBackupAsCancelled) {
    using namespace simphone::backup;
    auto log = simphone::enable_backup_service(
        *sim, kUdid, {{Upload{{{std::string(kUdid) + "/first", "arrived", {}}}}, 10.0}, {Hang{}, std::nullopt}});
    auto reports = std::make_shared<Reports>();
    CancelToken token;
    auto done = backup_device(kUdid, (base / "root").string(), reports, token, pool);
    // The phone has sent its first file and says nothing more; the backup
    // waits holding no pool thread, so a listing still goes through.
    const auto first = base / "root" / ".staging" / kUdid / "first";
    for (int i = 0; i < 3000 && read_file(first) != "arrived"; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(read_file(first), "arrived");
    auto listed = list_devices(pool);
    EXPECT_EQ(within_limit(listed).size(), 2u);
    EXPECT_NE(done.wait_for(0s), std::future_status::ready);

    token.cancel();
    EXPECT_EQ(error_of(done), CoreError::Case::Cancelled);
    // A cancelled first backup leaves no folder.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(base / "root" / kUdid));
    EXPECT_FALSE(reports->seen().empty());
    ASSERT_TRUE(log->wait_done(5s));
}
