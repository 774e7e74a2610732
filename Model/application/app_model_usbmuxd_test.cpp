// The window's device side against the simulated iPhone at the usbmuxd
// socket the core always uses, through the real core. The program runs in a
// mount namespace of its own where that socket's folder is private (see
// socket_folder/private_socket_folder.h); where the system refuses the
// namespace, every test is skipped with the reason.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "application/app_model.h"
#include "device/device_backup_jobs.h"
#include "device/device_polling.h"
#include "device/device_texts.h"
#include "device/pairing_controller.h"
#include "desktop/app_folders.h"
#include "desktop/user_defaults.h"
#include "process/worker_pools.h"
#include "simphone/backup_service.h"
#include "simphone/pairing.h"
#include "simphone/simphone.h"
#include "socket_folder/private_socket_folder.h"
#include "testing/fixture_backups.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The first phone is added together with pairing identities in addPaired, the second only as a
// bare entry, so the model lists the second as not paired until its trust request succeeds.
constexpr const char* kPaired = "00008030-001A2B3C4D5E802E";
constexpr const char* kUnpaired = "00008110-000E1C2A3B4D5F6A";

// Binary mode keeps the bytes unchanged, which the comparisons and uploads need. A file that can't
// be opened reads as an empty string, not as an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fixture backup's files as the phone uploads them.
std::vector<simphone::backup::File> fixtureUpload(const std::string& udid) {
    const fs::path root = testing::FixtureBackups::get().plain();
    std::vector<simphone::backup::File> files;
    // Folders are skipped, and each file goes up under the UDID: "Manifest.plist" becomes
    // "<udid>/Manifest.plist". The order is whatever the directory iterator gives, so nothing may
    // depend on which file comes first.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back({udid + "/" + fs::relative(entry.path(), root).string(), readFile(entry.path())});
    return files;
}

class PhoneAtTheSocket : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs. All the pointers
        // are null then, which model.reset() accepts.
        if (const auto& why = socket_folder::socket_folder_refusal())
            GTEST_SKIP() << "no private folder for the usbmuxd socket: " << *why;
        sim = std::make_unique<simphone::Simulator>(socket_folder::kUsbmuxdSocket);
        folders = std::make_unique<AppFolders>(AppFolders::Bases{dir.path() + "/data", dir.path() + "/cache"});
        defaults = std::make_unique<UserDefaults>(dir.path() + "/defaults.json");
        // The model is given the pools, folders and defaults of this fixture, so these are built
        // before it and have to outlive it.
        model = std::make_unique<AppModel>(pools, *folders, *defaults);
        model->setDeviceCalls(coreDeviceCalls(), 100ms);
    }
    void TearDown() override {
        // The model goes before the pools are drained, so it can't queue more work. Work already
        // queued then has up to 30 s to end while the simulator, folders and defaults still exist.
        model.reset();
        pools.drain(30s);
    }

    void addPaired() {
        sim->add_paired_phone({7, kPaired, "USB"}, identities());
        sim->with_phone(kPaired, simphone::set_sample_details);
    }
    // Generated at the first call and kept for the whole run, so the tests that add a paired phone
    // share one set of identities.
    static const simphone::PairingIdentities& identities() {
        static const auto ids = simphone::PairingIdentities::generate();
        return ids;
    }
    // Listings applied until `done` holds; how many it took.
    int refreshesUntil(const std::function<bool()>& done) {
        // Returns 0 without waiting when `done` already holds, and -1 when 10 s pass with no
        // listing applied. After 50 listings it gives up and returns the count, whether or not
        // `done` holds.
        QSignalSpy refreshed(&model->polling(), &DevicePolling::refreshed);
        int count = 0;
        while (!done() && count < 50) {
            if (!refreshed.wait(10'000)) return -1;
            // The count is read from the spy and not stepped by one, because a single wait runs
            // the event loop and can let more than one listing through.
            count = static_cast<int>(refreshed.count());
        }
        return count;
    }

    // Members are destroyed in reverse order, so the folder and the pools, declared first, outlast
    // everything that uses them.
    QTemporaryDir dir;
    WorkerPools pools;
    std::unique_ptr<simphone::Simulator> sim;
    std::unique_ptr<AppFolders> folders;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;
};

// A daemon at the socket that fails every listing: it accepts each
// connection and closes it at once, or answers the request with a message
// whose body is no property list.
class FailingDaemon {
public:
    enum class Way { closes, answersNonsense };

    // A bind fails when its path already exists, so any earlier socket file has to be gone before
    // this is built. A failure is not thrown: the test asks listening().
    FailingDaemon(const char* path, Way way) : path_(path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and at most its size less one is copied, so the path always
        // ends in a zero byte.
        std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
        listening_ = ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listener_, 8) == 0;
        // Serves one connection at a time until accept4 fails. That failure is the thread's only
        // way out, and the destructor brings it about.
        server_ = std::thread([this, way] {
            for (;;) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) return;
                if (way == Way::answersNonsense) {
                    unsigned char request[16];
                    // Waits for the whole 16-byte header, since the tag to echo sits in its last
                    // four bytes. The reply's length, 21, counts its own 16 header bytes plus the
                    // 5 of "junk!", so the message is well framed and only its body is wrong.
                    if (::recv(connection, request, sizeof request, MSG_WAITALL) == sizeof request) {
                        // Length, version 1, a plist message (8), the request's tag; then no plist.
                        const unsigned char reply[] = {21, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, request[12],
                                                       request[13], request[14], request[15], 'j', 'u', 'n', 'k', '!'};
                        (void)::send(connection, reply, sizeof reply, MSG_NOSIGNAL);
                    }
                }
                ::close(connection);
            }
        });
    }
    // The order matters. Shutting the listener down makes a blocked accept4 fail, which lets the
    // thread return and the join finish. Closing only after the join keeps the thread from using a
    // closed or reused descriptor, and the unlink frees the path for the next bind.
    ~FailingDaemon() {
        ::shutdown(listener_, SHUT_RDWR);
        server_.join();
        ::close(listener_);
        ::unlink(path_);
    }
    bool listening() const { return listening_; }

private:
    // Only the pointer is kept, and the destructor still reads it, so the string has to outlive
    // the daemon.
    const char* path_;
    int listener_ = -1;
    bool listening_ = false;
    std::thread server_;
};

TEST(NoDaemonAtTheSocket, TheDevicesAreEmptyWithoutAnErrorWhenTheSocketIsAbsentOrRefuses) {
    if (const auto& why = socket_folder::socket_folder_refusal())
        GTEST_SKIP() << "no private folder for the usbmuxd socket: " << *why;
    QTemporaryDir dir;
    WorkerPools pools;
    AppFolders folders(AppFolders::Bases{dir.path() + "/data", dir.path() + "/cache"});
    UserDefaults defaults(dir.path() + "/defaults.json");
    auto model = std::make_unique<AppModel>(pools, folders, defaults);
    model->setDeviceCalls(coreDeviceCalls(), 100ms);
    // An error shown before tells whether the listing cleared it.
    model->setDeviceError(QStringLiteral("earlier"));
    const auto listed = [&] {
        // The spy exists before the listing is asked for, so its signal can't be missed. The
        // result is false when no listing is applied within 10 s.
        QSignalSpy refreshed(&model->polling(), &DevicePolling::refreshed);
        model->refreshDevices();
        return refreshed.wait(10'000);
    };

    // The first case needs a path with nothing at it, so a socket file left by an earlier test
    // would stop this one here.
    ASSERT_FALSE(fs::exists(socket_folder::kUsbmuxdSocket));
    ASSERT_TRUE(listed());
    EXPECT_TRUE(model->devices().empty());
    EXPECT_FALSE(model->deviceError());

    // A socket left by a daemon that has ended refuses the connection.
    model->setDeviceError(QStringLiteral("earlier"));
    // Binding creates the socket file, and closing the descriptor doesn't remove it. With no
    // listener behind the file, a connection is refused, which differs from the file being absent.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_folder::kUsbmuxdSocket, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(listed());
    EXPECT_TRUE(model->devices().empty());
    EXPECT_FALSE(model->deviceError());
    // Nothing else removes this file, and the next simulator or daemon could not bind while it is
    // there.
    fs::remove(socket_folder::kUsbmuxdSocket);

    // Same order as the fixture's TearDown: the model first, then the pools, while the folders and
    // defaults on the stack are still alive.
    model.reset();
    pools.drain(30s);
}

TEST_F(PhoneAtTheSocket, APhoneAppearsWithItsDetailsAndDisappearsWithinOnePoll) {
    model->startPolling();
    ASSERT_GE(refreshesUntil([] { return true; }), 0);
    addPaired();
    // The listing under way may have missed it; the next one finds it.
    EXPECT_LE(refreshesUntil([&] { return !model->devices().empty(); }), 2);
    ASSERT_EQ(model->devices().size(), 1u);
    ASSERT_TRUE(model->devices()[0].info);
    EXPECT_EQ(model->devices()[0].info->name, "Ada's iPhone");
    EXPECT_FALSE(model->deviceError());
    // As with the arrival, a listing already under way may still report the phone, hence the same
    // limit of two.
    sim->clear_entries();
    EXPECT_LE(refreshesUntil([&] { return model->devices().empty(); }), 2);
}

TEST_F(PhoneAtTheSocket, ADaemonThatFailsTheListingLeavesTheLastListAndSaysWhy) {
    addPaired();
    const auto refreshed = [&] {
        QSignalSpy applied(&model->polling(), &DevicePolling::refreshed);
        model->refreshDevices();
        return applied.wait(30'000);
    };
    ASSERT_TRUE(refreshed());
    // A copy, not a reference: the list has to be compared after later refreshes have had their
    // chance to change the model's own.
    const auto listed = model->devices();
    ASSERT_EQ(listed.size(), 1u);
    // Ending the simulator gives up the socket, so that the failing daemons can bind to the same
    // path.
    sim.reset();
    for (const auto way : {FailingDaemon::Way::closes, FailingDaemon::Way::answersNonsense}) {
        // Each daemon lives for one round. Its destructor removes the socket file, which lets the
        // second one bind and leaves the path empty for the check after the loop.
        FailingDaemon daemon(socket_folder::kUsbmuxdSocket, way);
        ASSERT_TRUE(daemon.listening());
        ASSERT_TRUE(refreshed());
        // A daemon that answers badly says nothing about which phones are connected, so the old
        // list stays. An absent daemon, checked below, empties it.
        EXPECT_EQ(model->devices(), listed);
        ASSERT_TRUE(model->deviceError().has_value());
        EXPECT_TRUE(model->deviceError()->startsWith(QStringLiteral("Device error: "))) << model->deviceError()->toStdString();
    }
    // The daemon has ended (the last phone unplugged): no phone, and no error.
    ASSERT_TRUE(refreshed());
    EXPECT_TRUE(model->devices().empty());
    EXPECT_FALSE(model->deviceError());
}

TEST_F(PhoneAtTheSocket, AnUntrustedPhonePairsAfterTwoPendingAnswersAndARefusalShowsItsText) {
    sim->add_entry({8, kUnpaired, "USB"});
    auto log = simphone::enable_pairing(*sim, kUnpaired, {.pending = 2});
    model->refreshDevices();
    ASSERT_GE(refreshesUntil([&] { return !model->devices().empty(); }), 0);
    EXPECT_FALSE(model->devices()[0].paired);

    auto& pairing = *model->pairing();
    pairing.pair(kUnpaired);
    pairing.pair(kUnpaired);  // the page shown again while the phone asks
    EXPECT_TRUE(pairing.pairing(kUnpaired));
    // Both conditions are needed: the request ends in the pairing controller, while the paired
    // flag comes from the device list, which may be applied at another moment.
    ASSERT_GE(refreshesUntil([&] { return !pairing.pairing(kUnpaired) && model->devices()[0].paired; }), 0);
    EXPECT_EQ(log->count(), 3) << "one request, asked again after each of the two pending answers";
    EXPECT_EQ(pairing.error(kUnpaired), QString());

    // The phone is paired by now, but pair() still sends a request, which this time meets the
    // refusal. The raw error name must come out as the readable text checked below.
    simphone::enable_pairing(*sim, kUnpaired, {.refusal = "UserDeniedPairing"});
    QSignalSpy changed(&pairing, &PairingController::changed);
    pairing.pair(kUnpaired);
    QTRY_VERIFY_WITH_TIMEOUT(!pairing.pairing(kUnpaired), 30'000);
    EXPECT_EQ(pairing.error(kUnpaired), QStringLiteral("The iPhone declined the trust request."));
}

TEST_F(PhoneAtTheSocket, ABackupGoesFromNoEstimateToThePhonesEndsSelectedAndOpens) {
    using namespace simphone::backup;
    addPaired();
    auto files = fixtureUpload(kPaired);
    // Two uploads give two progress steps. With 5 files the first takes 2 and the second 3, so
    // together they always carry the whole backup.
    const auto half = files.size() / 2;
    std::vector<File> first(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(half));
    std::vector<File> second(files.begin() + static_cast<std::ptrdiff_t>(half), files.end());
    auto log = simphone::enable_backup_service(
        *sim, kPaired, {{Upload{first}, 40.0}, {Upload{second}, 95.0}, {Finish{0, std::nullopt}, std::nullopt}});

    std::vector<BackupJobState> seen;
    // Runs on each change while the job is in the map. The job's removal also signals, but finds
    // no entry and adds nothing, so the last state collected is the last one the job showed.
    QObject::connect(model.get(), &AppModel::backupJobsChanged, [&] {
        if (auto it = model->backupJobs().find(kPaired); it != model->backupJobs().end()) seen.push_back(it->second);
    });
    QSignalSpy ended(model->deviceJobs(), &DeviceBackupJobs::allEnded);
    model->deviceJobs()->start(kPaired);
    ASSERT_TRUE(ended.wait(60'000));
    ASSERT_FALSE(seen.empty());
    // A percent of -1 stands for no estimate yet, the state a job has before the phone has
    // reported anything.
    EXPECT_EQ(seen.front(), (BackupJobState{BackupJobRunning{-1, 0, 0}}));
    ASSERT_TRUE(std::holds_alternative<BackupJobRunning>(seen.back()));
    // The last percent is the phone's own 95: the end of the job doesn't push it up to 100.
    EXPECT_EQ(std::get<BackupJobRunning>(seen.back()).percent, 95.0);
    // A job that succeeds leaves the map, unlike a failed one, which stays there with its reason.
    EXPECT_FALSE(model->backupJobs().contains(kPaired));

    const auto folder = model->backupRoot() + "/" + kPaired;
    // The selection is waited for, since it may change only after allEnded has been emitted.
    QTRY_COMPARE(model->selection(), std::optional(SourceID::backup(folder)));
    ASSERT_TRUE(model->selectedBackupFound());
    ASSERT_TRUE(model->selectedSession());
    model->selectedSession()->openWithoutPassword();
    QTRY_COMPARE_WITH_TIMEOUT(model->selectedSession()->stateKind(), SessionModel::State::Open, 30'000);
}

TEST_F(PhoneAtTheSocket, ACancelledBackupEndsWithNoReportAfterItAndADoubleStartIsIgnored) {
    using namespace simphone::backup;
    addPaired();
    // One file and 10 percent, then silence: the job can't end by itself, so the end seen below
    // comes from the cancel.
    auto log = simphone::enable_backup_service(
        *sim, kPaired, {{Upload{{{std::string(kPaired) + "/first", "arrived"}}}, 10.0}, {Hang{}, std::nullopt}});
    auto& jobs = *model->deviceJobs();
    jobs.start(kPaired);
    // Both at() and std::get throw on a miss, so this also relies on start() having put a running
    // job in the map before it returns.
    QTRY_VERIFY_WITH_TIMEOUT(std::get<BackupJobRunning>(model->backupJobs().at(kPaired)).percent == 10.0, 30'000);
    jobs.start(kPaired);
    QSignalSpy ended(&jobs, &DeviceBackupJobs::allEnded);
    jobs.cancel(kPaired);
    ASSERT_TRUE(ended.wait(60'000));
    EXPECT_FALSE(model->backupJobs().contains(kPaired));
    // Watching begins after the job has ended. The 300 ms run the event loop, so a late report
    // still on its way would be delivered and counted.
    QSignalSpy changed(model.get(), &AppModel::backupJobsChanged);
    QTest::qWait(300);
    EXPECT_EQ(changed.count(), 0);
    // The simulator writes this log too, so its mutex is held while the count is read.
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->starts, 1) << "the second start reached the phone";
}

TEST_F(PhoneAtTheSocket, TheFolderABackupIsWritingIsNeverOpenedNorRemembered) {
    using namespace simphone::backup;
    addPaired();
    // The phone's whole backup in the staging folder, then it stops answering.
    const auto files = fixtureUpload(kPaired);
    simphone::enable_backup_service(*sim, kPaired, {{Upload{files}, 90.0}, {Hang{}, std::nullopt}});
    auto& jobs = *model->deviceJobs();
    jobs.start(kPaired);
    // Waits for the number of files and not for a percent, so that every uploaded file is known to
    // have arrived before the folder is tried.
    QTRY_VERIFY_WITH_TIMEOUT(std::get<BackupJobRunning>(model->backupJobs().at(kPaired)).files == files.size(), 30'000);
    const fs::path root = model->backupRoot();
    const fs::path staged = root / ".staging" / kPaired;
    // The staged folder already looks like a complete backup, so a refusal must come from where it
    // lies and not from something it lacks.
    ASSERT_TRUE(fs::exists(staged / "Manifest.plist"));

    // A folder the user opened before, which stays.
    const fs::path other = dir.path().toStdString() + "/picked/other";
    testing::FixtureBackups::copy(testing::FixtureBackups::get().plain(), other);
    ASSERT_TRUE(model->addOpenedBackup(QString::fromStdString(other.string())));

    // The staging folder however it is reached: links, "..", trailing
    // slashes, and the same folder mounted elsewhere.
    const fs::path links = dir.path().toStdString() + "/links";
    fs::create_directories(links / "bound");
    fs::create_directory_symlink(staged, links / "staged");
    // A bind mount shows the same folder under a second real path. Resolving links and ".." leaves
    // that path as it is, so a comparison of resolved paths alone would let it through.
    ASSERT_EQ(::mount((root / ".staging").c_str(), (links / "bound").c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    const std::vector<std::string> spellings = {
        staged.string(),
        staged.string() + "/",
        (root / kPaired / ".." / ".staging" / kPaired).string(),
        (links / "staged").string(),
        (links / "bound" / kPaired).string() + "//",
    };
    // Holds the folder added above, so the loop can tell a list left alone from one that was
    // emptied or extended.
    const QStringList before = defaults->textList(AppModel::openedKey);
    for (const auto& spelling : spellings) {
        const QString path = QString::fromStdString(spelling);
        EXPECT_EQ(model->openBackupFolder(QUrl::fromLocalFile(path)), AppModel::stagingRefusal) << spelling;
        EXPECT_EQ(defaults->textList(AppModel::openedKey), before) << spelling;
    }
    ASSERT_EQ(model->openedBackups().size(), 1u);
    EXPECT_EQ(model->openedBackups()[0].path, other.string());

    // Remembered by an earlier version: forgotten at the next listing.
    QStringList remembered = before;
    remembered << QString::fromStdString(staged.string()) << QString::fromStdString((links / "staged").string());
    // Written straight to the defaults, past the checks in addOpenedBackup. The plain path and the
    // link must both be dropped, and the picked folder kept.
    defaults->setTextList(AppModel::openedKey, remembered);
    model->refreshBackups();
    EXPECT_EQ(defaults->textList(AppModel::openedKey), before);
    ASSERT_EQ(model->openedBackups().size(), 1u);
    EXPECT_EQ(model->openedBackups()[0].path, other.string());

    ::umount((links / "bound").c_str());
    // The phone never answers again, so without the cancel the job would still be running when the
    // fixture is taken down.
    QSignalSpy ended(&jobs, &DeviceBackupJobs::allEnded);
    jobs.cancel(kPaired);
    ASSERT_TRUE(ended.wait(60'000));
}

// Every file below `folder` with its content.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    // Keyed by relative path, so two snapshots compare equal whatever order the iterator took.
    // Empty folders leave no trace in it.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    return files;
}

// A small file system of its own at `folder` for the length of a test.
class SmallDisk {
public:
    // A refused mount is not thrown: mounted() is false and why() holds the system's reason, so
    // the test can skip. While mounted, it hides whatever the folder held before.
    SmallDisk(const fs::path& folder, std::uint64_t bytes) : folder_(folder) {
        fs::create_directories(folder);
        const std::string options = "mode=0700,size=" + std::to_string(bytes);
        mounted_ = ::mount("qv-test-small-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        // The lazy unmount succeeds even while files on the disk are open, which matters because
        // the model is still alive when the test body ends.
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    fs::path folder_;
    bool mounted_ = false;
    std::string why_;
};

// The disk fills while the phone's files arrive: the job fails as a full
// disk under "Backup failed" (not as the phone's error naming its file), the
// previous backup stays as it was and nothing of the new one is left.
TEST_F(PhoneAtTheSocket, AFullDiskFailsTheBackupAsSuchAndKeepsThePreviousOne) {
    using namespace simphone::backup;
    addPaired();
    const fs::path root = model->backupRoot();
    auto files = fixtureUpload(kPaired);
    std::uint64_t fixtureBytes = 0;
    for (const auto& file : files) fixtureBytes += file.content.size();
    // Room for the previous backup and a staged copy of the fixture, plus 1 MiB. If the fixture
    // were 3 MiB, the disk would have 7, and the extra file of 7 MiB could never fit beside the
    // rest.
    const std::uint64_t diskBytes = 2 * fixtureBytes + (1 << 20);
    SmallDisk disk(root, diskBytes);
    if (!disk.mounted()) GTEST_SKIP() << "no small file system here: " << disk.why();

    // Copied only after the mount, which would otherwise cover it and leave the job without a
    // previous backup.
    testing::FixtureBackups::copy(testing::FixtureBackups::get().plain(), root / kPaired);
    const auto previous = filesBelow(root / kPaired);
    files.push_back({std::string(kPaired) + "/ff/ffbigfile", std::string(diskBytes, 'x')});
    // The phone's own script ends in success, so a failure can only come from writing on this
    // side.
    simphone::enable_backup_service(*sim, kPaired, {{Upload{files}, 50.0}, {Finish{0, std::nullopt}, std::nullopt}});

    QSignalSpy ended(model->deviceJobs(), &DeviceBackupJobs::allEnded);
    model->deviceJobs()->start(kPaired);
    ASSERT_TRUE(ended.wait(60'000));
    ASSERT_TRUE(model->backupJobs().contains(kPaired));
    // A reference into the model's map. It holds because no events run between here and its last
    // use.
    const BackupJobState& job = model->backupJobs().at(kPaired);
    EXPECT_EQ(job, (BackupJobState{BackupJobFailed{"There isn't enough free disk space.", false}}));
    const BackupJobCard card = device_text::jobCard(&job);
    EXPECT_EQ(card.title, QStringLiteral("Backup failed"));
    EXPECT_EQ(card.message, QStringLiteral("There isn't enough free disk space."));

    EXPECT_EQ(filesBelow(root / kPaired), previous);
    EXPECT_FALSE(fs::exists(root / ".staging" / kPaired));
}

}  // namespace
}  // namespace qv
