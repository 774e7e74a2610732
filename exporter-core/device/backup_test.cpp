/*
 * Runs whole backups against a simulated phone and checks the folder, the progress reports and the
 * errors that come out. The fixture points the client at the simulator's socket; a test scripts
 * the phone's requests step by step and lets backup() run on another thread. Files collect in the
 * staging folder, which some tests watch to time a cancel, and reach root/kUdid only once the
 * phone has reported success. The reports are filled in by the running backup, so tests read them
 * only after the future has given its result.
 */
#include "device/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "device/backup_staging.h"
#include "fixtures/folder_tree.h"
#include "fixtures/backup_fixture.h"
#include "simphone/backup_service.h"
#include "simphone/simphone.h"
#include "store/backup.h"
#include "store/local_backups.h"

namespace device {
namespace {

namespace fs = std::filesystem;
using namespace simphone::backup;
using namespace std::chrono_literals;

using test_support::read_file;
using test_support::tree;

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.usbmuxd_socket = sim.socket_path();
        sim.add_paired_phone(simphone::Entry{3, kUdid, "USB"}, simphone::PairingIdentities::generate());
        base = fs::temp_directory_path() / ("qv-backup-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        // Only the base is made here; base/root is left for the backup itself to create.
        fs::create_directories(base);
    }
    void TearDown() override { fs::remove_all(base); }

    // Runs the backup on its own thread, so that a test can cancel the token or start a second
    // backup meanwhile. The vector behind `reports` must outlive the run; with a null pointer the
    // reports are dropped.
    std::future<Result<fs::path>> start(CancelToken token, std::vector<Progress>* reports = nullptr) {
        auto progress = std::make_shared<const std::function<void(const Progress&)>>([reports](const Progress& p) {
            if (reports) reports->push_back(p);
        });
        // A future from std::async waits for its task when destroyed, so the captured `this` stays
        // valid even if a failed ASSERT leaves the test early.
        return std::async(std::launch::async, [this, progress, token] {
            return block_on(backup(kUdid, base / "root", progress, token, config));
        });
    }
    Result<fs::path> run(std::vector<Progress>* reports = nullptr) { return start(CancelToken(), reports).get(); }

    fs::path root() const { return base / "root"; }
    fs::path staged() const { return staging_root(root()) / kUdid; }

    // The largest file being written under the staging folder, 0 when none.
    std::uintmax_t largest_staged_file() const {
        std::error_code ignored;
        std::uintmax_t largest = 0;
        // While there is no staging folder, the iterator starts out equal to the end, so the loop
        // is skipped and the result is 0.
        for (fs::recursive_directory_iterator it(staged(), ignored), end; it != end; it.increment(ignored))
            if (it->is_regular_file(ignored)) largest = std::max(largest, it->file_size(ignored));
        return largest;
    }

    // Waits (bounded) until the file exists with that content.
    bool wait_for_file(const fs::path& path, const std::string& content) {
        // 500 tries, 10 ms apart, wait about five seconds. The content is compared too, because a
        // file exists before all its bytes are written.
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(path) && read_file(path) == content) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static constexpr const char* kUdid = "00008030-001A2B3C4D5E6F70";
    simphone::Simulator sim;
    ClientConfig config;
    fs::path base;
};

TEST_F(BackupTest, AScriptedBackupOverTlsIsABackupTheStoreOpens) {
    // The phone's backup as the store expects it, sent file by file.
    fixtures::BackupBuilder source(base / "source");
    source.add_file("HomeDomain", "Library/SMS/sms.db", std::string_view("not really a database"));
    source.add_file("MediaDomain", "Library/SMS/Attachments/ab/photo.jpg", std::string(50'000, 'j'));
    source.write();
    // Most files end with the phone's end marker, some with an empty block.
    std::vector<File> first, second;
    for (auto& entry : fs::recursive_directory_iterator(base / "source")) {
        if (!entry.is_regular_file()) continue;
        std::string rel = fs::relative(entry.path(), base / "source").string();
        // The manifest files go into a request of their own, which lets the last report show that
        // the file count starts again with each request.
        auto& request = rel.starts_with("Manifest") ? second : first;
        // The files at positions 2, 5, 8 and so on of each request end with `success`, the others
        // with the marker.
        FileEnd end = request.size() % 3 == 2 ? FileEnd::success : FileEnd::marker;
        request.push_back({std::string(kUdid) + "/" + rel, read_file(entry.path()), end});
    }
    auto log = simphone::enable_backup_service(sim, kUdid,
                                               {{FreeSpace{}, std::nullopt},
                                                {Upload{first}, 40.0},
                                                {Upload{second}, 95.0},
                                                {Finish{0, std::nullopt}, std::nullopt}},
                                               {.tls = true});
    std::vector<Progress> reports;
    auto done = run(&reports);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(*done, base / "root" / kUdid);
    // The tree covers names and contents, so a missing, extra or altered file fails here.
    EXPECT_EQ(tree(*done), tree(base / "source"));
    auto opened = Backup::open(*done, std::nullopt, base / "work");
    EXPECT_TRUE(opened.has_value()) << opened.error();

    // The log is read only once the simulated service has finished with it.
    ASSERT_TRUE(log->wait_done(5s));
    EXPECT_TRUE(log->problems.empty()) << log->problems.front();
    EXPECT_EQ(log->escrow_bags, std::vector<bool>{false});
    ASSERT_TRUE(log->recording.has_value());
    EXPECT_TRUE(log->recording->disconnect_received);
    ASSERT_FALSE(reports.empty());
    // The first report comes before any estimate, hence -1. The closing status carries no estimate
    // either, so the 95.0 of the second upload is still the last one.
    EXPECT_EQ(reports.front().percent, -1);
    EXPECT_EQ(reports.back().percent, 95.0);
    // The count of the last upload request alone.
    EXPECT_EQ(reports.back().files_received, second.size());
    EXPECT_TRUE(sim.wait_until_all_closed());
}

TEST_F(BackupTest, ALargeUploadOnAPlainConnectionArrivesWholeWithItsProgress) {
    // Far more than the client reads ahead, so the reading pauses and resumes.
    config.backup_read_ahead = 64 * 1024;
    std::vector<File> files;
    for (int i = 0; i < 3; ++i) {
        std::string content(3u << 20, '\0');
        // The value depends on the file and the position, and the division term keeps it from
        // repeating every 256 bytes, so a lost, doubled or swapped 64 KiB block would change the
        // content.
        for (std::size_t at = 0; at < content.size(); ++at) content[at] = static_cast<char>(at * (i + 3) + at / 4093);
        files.push_back({std::string(kUdid) + "/part" + std::to_string(i), std::move(content), {}});
    }
    Upload upload{files};
    upload.block = 64 * 1024;
    simphone::enable_backup_service(sim, kUdid, {{upload, 50.0}, {Finish{0, std::nullopt}, std::nullopt}});
    std::vector<Progress> reports;
    auto done = run(&reports);
    ASSERT_TRUE(done.has_value()) << done.error();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of content.
    for (const File& file : files) EXPECT_TRUE(read_file(base / "root" / file.path) == file.content) << file.path;
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].bytes_done, reports[i - 1].bytes_done);
    // The bytes add up across the files of a request: 3 files of 3145728 bytes make 9437184.
    EXPECT_EQ(reports.back().bytes_done, 9u << 20);
    EXPECT_EQ(reports.back().files_received, 3u);
    EXPECT_TRUE(sim.wait_until_all_closed());
}

TEST_F(BackupTest, AFileThatArrivesSlowlyReportsItsBytesBeforeItHasArrived) {
    // Eight blocks of 256 KB with a pause after each, longer than the time
    // between two reports within a file.
    const std::string udid = kUdid;
    std::string content(2u << 20, '\0');
    for (std::size_t at = 0; at < content.size(); ++at) content[at] = static_cast<char>(at * 7 + at / 4099);
    Upload upload{{{udid + "/Library/SMS/sms.db", content}}};
    upload.block = 256 * 1024;
    upload.pause = 300ms;
    simphone::enable_backup_service(sim, kUdid, {{upload, 47.0}, {Finish{0, std::nullopt}, std::nullopt}});
    std::vector<Progress> reports;
    auto done = run(&reports);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(read_file(root() / kUdid / "Library/SMS/sms.db") == content);

    // While the file arrives: its bytes so far, and no file counted yet.
    std::vector<std::uint64_t> within;
    for (const Progress& p : reports)
        if (p.files_received == 0 && p.bytes_done > 0 && p.bytes_done < content.size()) within.push_back(p.bytes_done);
    // Eight blocks leave seven pauses with the file incomplete, at 262144 up to 1835008 bytes; the
    // loop below wants each of these exact counts among the reports.
    EXPECT_GE(within.size(), 5u);
    EXPECT_TRUE(std::ranges::is_sorted(within));
    // Each pause shows the file up to the pause, not only once more comes.
    for (std::uint64_t paused = upload.block; paused < content.size(); paused += upload.block)
        EXPECT_NE(std::ranges::find(within, paused), within.end()) << paused << " bytes were never shown";
    // The values are sorted, so equal ones would be neighbours and this finds any repeat.
    EXPECT_EQ(std::ranges::adjacent_find(within), within.end()) << "a report within the file repeats its bytes";
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().bytes_done, content.size());
    EXPECT_EQ(reports.back().files_received, 1u);
    EXPECT_TRUE(sim.wait_until_all_closed());
}

TEST_F(BackupTest, ThePhonesFinalStatusGivesTheOutcome) {
    // The final status the phone sends, and the error the run must end with; no error means the
    // backup succeeds.
    struct Case {
        Finish finish;
        std::optional<error::Error> error;
    };
    // Code 208 becomes the locked error whatever its text, while 105 comes without a description
    // and gets "unknown error" in its place.
    for (const Case& c : {Case{{208, std::string("locked")}, error::Error::device_locked()},
                          Case{{105, std::nullopt}, error::Error::device("backup failed (105): unknown error")},
                          Case{{-2, std::nullopt, false, true}, std::nullopt},  // 2^64 - 2: beyond the signed range
                          Case{{0, std::nullopt}, std::nullopt}}) {
        // Enabling the service again puts this case's script in place of the previous one.
        simphone::enable_backup_service(sim, kUdid, {{c.finish, 50.0}});
        auto done = run();
        if (c.error) {
            ASSERT_FALSE(done.has_value());
            EXPECT_EQ(done.error(), *c.error);
        } else {
            EXPECT_TRUE(done.has_value());
        }
    }
    EXPECT_TRUE(sim.wait_until_all_closed());
}

TEST_F(BackupTest, CancellingDuringAHangEndsAtOnceAndLeavesNoFolder) {
    auto log = simphone::enable_backup_service(
        sim, kUdid, {{Upload{{{std::string(kUdid) + "/first", "arrived", {}}}}, 10.0}, {Hang{}, std::nullopt}});
    CancelToken token;
    auto running = start(token);
    // Once this file is staged, the script has only the hang left, so the cancel meets an engine
    // that waits on a silent phone.
    ASSERT_TRUE(wait_for_file(staged() / "first", "arrived"));
    // A second backup of the same phone meanwhile fails at once.
    auto second = run();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), error::Error::device("a backup of this device is already running"));

    token.cancel();
    // The result arrives only after the cleanup, so the folders can be checked straight away.
    auto done = running.get();
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind(), error::Kind::Cancelled);
    EXPECT_FALSE(fs::exists(root() / kUdid));
    EXPECT_FALSE(fs::exists(staged()));
    ASSERT_TRUE(log->wait_done(5s));
    // A cancelled run drops the connection without the disconnect message that a finished one
    // sends.
    EXPECT_FALSE(log->recording->disconnect_received);
    EXPECT_TRUE(sim.wait_until_all_closed());

    // A token cancelled before the call still connects to the service first.
    auto again = start(token).get();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), error::Kind::Cancelled);
    // The two starts are the first run and this one; the backup refused as already running never
    // reached the service.
    EXPECT_EQ(log->starts, 2);
    EXPECT_TRUE(sim.wait_until_all_closed());
}

TEST_F(BackupTest, ABackupCancelledMidTransferCanBeStartedAgainAtOnce) {
    // Large enough that the transfer is still flowing, a step of the engine
    // writing on the pool, when the cancel comes.
    auto content = std::make_shared<const std::string>(std::string(48u << 20, 'c'));
    Upload upload{{{std::string(kUdid) + "/big", {}, FileEnd::marker, content}}};
    upload.block = 64 * 1024;
    simphone::enable_backup_service(sim, kUdid, {{upload, 10.0}, {Finish{0, std::nullopt}, std::nullopt}});
    // One enabled service plays its script from the beginning for each connection, here twice in
    // every round.
    for (int attempt = 0; attempt < 3; ++attempt) {
        CancelToken token;
        auto running = start(token);
        // In the first round, a staged file above 1 MiB of the 48 shows that the transfer is under
        // way. The wait gives up after 1000 tries of 2 ms.
        for (int i = 0; i < 1000 && largest_staged_file() <= (1u << 20); ++i) std::this_thread::sleep_for(2ms);
        token.cancel();
        auto cancelled = running.get();
        ASSERT_FALSE(cancelled.has_value());
        EXPECT_EQ(cancelled.error().kind(), error::Kind::Cancelled);
        EXPECT_FALSE(fs::exists(staged()));

        // This would fail as already running if the cancelled backup still held its claim on the
        // phone when its result was delivered.
        auto again = run();
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_TRUE(read_file(root() / kUdid / "big") == *content);
    }
    EXPECT_TRUE(sim.wait_until_all_closed());
}

TEST_F(BackupTest, AFirstBackupThatStopsInsideAFileLeavesNoBackup) {
    const std::string udid = kUdid;
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "over TLS" : "plain");
        // Clearing the root makes the TLS pass a first backup too, with nothing left from the
        // plain one.
        fs::remove_all(root());
        // One file arrives whole before the cut, so the test also shows that a partly good backup
        // is not kept.
        simphone::enable_backup_service(
            sim, kUdid,
            {{Upload{{{udid + "/whole", "whole"}, {udid + "/cut", std::string(300'000, 'p'), FileEnd::cut_off}}}, 10.0}},
            {.tls = tls});
        auto done = run();
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error().kind(), error::Kind::Device);
        EXPECT_FALSE(fs::exists(root() / kUdid));
        // Only the phone's own staging folder is removed; the empty .staging that held it stays.
        EXPECT_EQ(tree(root()), (std::map<std::string, std::string>{{".staging", "dir"}}));
    }
    EXPECT_TRUE(sim.wait_until_all_closed());
}

// The previous backup as the phone sent it: a backup the store lists.
std::vector<File> previous_backup(const fs::path& source, const std::string& udid) {
    fixtures::BackupBuilder builder(source);
    builder.add_file("HomeDomain", "Library/SMS/sms.db", std::string_view("the messages of the last good backup"));
    builder.add_file("MediaDomain", "Library/SMS/Attachments/ab/photo.jpg", std::string(30'000, 'j'));
    builder.write();
    // The phone names files from the backup root, so each path starts with the UDID.
    std::vector<File> files;
    for (auto& entry : fs::recursive_directory_iterator(source))
        if (entry.is_regular_file())
            files.push_back({udid + "/" + fs::relative(entry.path(), source).string(), read_file(entry.path())});
    return files;
}

TEST_F(BackupTest, ABackupThatDoesNotFinishLeavesThePreviousBackupAsItWas) {
    const std::string udid = kUdid;
    const auto previous = previous_backup(base / "source", udid);
    simphone::enable_backup_service(sim, kUdid, {{Upload{previous}, 50.0}, {Finish{0, std::nullopt}, std::nullopt}});
    ASSERT_TRUE(run().has_value());
    // This snapshot includes the contents, so a later write through a hard link into the previous
    // backup would show as a difference.
    const auto good = tree(root() / kUdid);
    ASSERT_GT(good.size(), 3u);
    const std::string manifest = udid + "/Manifest.db";

    // Each attempt first rewrites, moves, copies and removes files that are
    // hard links to the previous backup's, then ends without finishing.
    const auto rewrites = [&](std::vector<Step> ending) {
        // Manifest.db and Status.plist are written anew, Manifest.plist is copied, the copy is
        // moved over Info.plist, and Manifest.plist is removed. Together these touch shared files
        // by writing, replacing and deleting.
        std::vector<Step> script{
            {Upload{{{manifest, "a manifest the phone rewrote"}, {udid + "/Status.plist", "new status"}}}, 10.0},
            {Copy{udid + "/Manifest.plist", udid + "/Manifest.copy"}, 20.0},
            {Move{{{udid + "/Manifest.copy", udid + "/Info.plist"}}}, 30.0},
            {Remove{{udid + "/Manifest.plist"}}, 40.0}};
        script.insert(script.end(), ending.begin(), ending.end());
        return script;
    };
    struct Case {
        const char* name;
        std::vector<Step> ending;
        bool cancel;
    };
    const std::vector<Case> cases{
        {"cancelled inside a file",
         {{Upload{{{manifest, std::string(200'000, 'n'), FileEnd::stalled}}}, 50.0}}, true},
        {"the stream cut inside a file",
         {{Upload{{{manifest, std::string(200'000, 'n'), FileEnd::cut_off}}}, 50.0}}, false},
        {"the phone gone between requests", {{Raw{}, std::nullopt}}, false},
        {"the phone's failure status", {{Finish{105, std::string("no room on the phone")}, std::nullopt}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simphone::enable_backup_service(sim, kUdid, rewrites(c.ending));
        CancelToken token;
        auto running = start(token);
        if (c.cancel) {
            // The mark of 100,000 bytes lies above the 30,000 of the linked photo, so the photo
            // cannot end the wait, and below the 200,000 of the stalled manifest.
            for (int i = 0; i < 2000 && largest_staged_file() < 100'000; ++i) std::this_thread::sleep_for(5ms);
            token.cancel();
        }
        auto done = running.get();
        ASSERT_FALSE(done.has_value());
        // Only the token gives Cancelled; a cut stream, a vanished phone and a failure status all
        // count as device errors.
        EXPECT_EQ(done.error().kind(), c.cancel ? error::Kind::Cancelled : error::Kind::Device) << done.error();
        EXPECT_EQ(tree(root() / kUdid), good);
        EXPECT_FALSE(fs::exists(staged()));
        // The scan must find the phone's folder alone, although .staging is still in the same
        // root.
        auto listed = local_backups::scan(root());
        ASSERT_TRUE(listed.has_value());
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(listed->front().path, root() / kUdid);
    }
    EXPECT_TRUE(sim.wait_until_all_closed());
}

TEST_F(BackupTest, AFinishedBackupReplacesThePreviousOneAndSharesItsUnchangedFiles) {
    const std::string udid = kUdid;
    const auto previous = previous_backup(base / "source", udid);
    simphone::enable_backup_service(sim, kUdid, {{Upload{previous}, 50.0}, {Finish{0, std::nullopt}, std::nullopt}});
    ASSERT_TRUE(run().has_value());
    // The expected tree starts as the first backup and is then edited by the same two changes that
    // the second script makes.
    auto expected = tree(root() / kUdid);
    const auto inode = [](const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    };
    const fs::path unchanged = root() / kUdid / "Manifest.plist";
    // Taken before the second run, because that run removes the folder this path now names and
    // puts another in its place.
    const auto unchanged_inode = inode(unchanged);

    simphone::enable_backup_service(sim, kUdid,
                                    {{Upload{{{udid + "/Status.plist", "new status"}}}, 50.0},
                                     {Remove{{udid + "/Manifest.db"}}, 60.0},
                                     {Finish{0, std::nullopt}, std::nullopt}});
    auto done = run();
    ASSERT_TRUE(done.has_value()) << done.error();
    expected["Status.plist"] = "new status";
    expected.erase("Manifest.db");
    EXPECT_EQ(tree(root() / kUdid), expected);
    // The number survives because the staged name was a link to the same file, and removing the
    // old folder dropped only the other name.
    EXPECT_EQ(inode(unchanged), unchanged_inode) << "an unchanged file was copied, not linked";
    EXPECT_EQ(tree(staging_root(root())), (std::map<std::string, std::string>{}));
    EXPECT_TRUE(sim.wait_until_all_closed());
}

TEST_F(BackupTest, FailuresBeforeTheBackupStarts) {
    simphone::enable_backup_service(sim, kUdid, {{Finish{0, std::nullopt}, std::nullopt}});
    // The root is a file.
    std::ofstream(base / "root") << "x";
    // With a file where the root folder should be, no folder can be made inside it, so the failure
    // is this computer's own: Io, not Device.
    auto on_file = run();
    ASSERT_FALSE(on_file.has_value());
    EXPECT_EQ(on_file.error().kind(), error::Kind::Io);
    // The file has to go, or the next run could fail because of it and not because of the missing
    // pair record.
    fs::remove(base / "root");

    // No pair record: the client's unexpected-answer text, not NotPaired.
    sim.remove_pair_record(kUdid);
    auto unpaired = run();
    ASSERT_FALSE(unpaired.has_value());
    EXPECT_EQ(unpaired.error(),
              error::Error::device("unexpected response from device: missing PairRecordData in pair record response"));
    // The progress callback may be null. An unknown device is reported before anything is created,
    // so base/other must not exist afterwards.
    auto missing = block_on(backup("NOT-ATTACHED", base / "other", nullptr, CancelToken(), config));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), error::Kind::NoDevice);
    EXPECT_FALSE(fs::exists(base / "other"));
    EXPECT_TRUE(sim.wait_until_all_closed());
}

TEST_F(BackupTest, AHostilePathEndsTheBackupAndNothingOutsideChanges) {
    fs::create_directories(base / "outside");
    std::ofstream(base / "outside" / "keep") << "keep";
    // Joined to the root as it stands, the path climbs from root/kUdid to the base and names
    // base/outside/keep, a file that exists and whose content would change if the write went
    // through.
    simphone::enable_backup_service(sim, kUdid,
                                    {{Upload{{{std::string(kUdid) + "/../../outside/keep", "overwritten", {}}}}, 1.0},
                                     {Finish{0, std::nullopt}, std::nullopt}});
    auto done = run();
    ASSERT_FALSE(done.has_value());
    // The refused path ends the whole backup with a device error, although the script goes on to
    // report success.
    EXPECT_EQ(done.error().kind(), error::Kind::Device);
    EXPECT_EQ(read_file(base / "outside" / "keep"), "keep");
    EXPECT_TRUE(sim.wait_until_all_closed());
}

}  // namespace
}  // namespace device
