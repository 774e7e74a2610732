/*
 * Runs the backup engine against a scripted phone over a socket pair and checks what reaches the
 * disk, what the phone is answered and how the outcome is reported. A test writes a list of steps,
 * `run_backup` plays them on a second thread while it drives the engine on the test's own, and the
 * returned `BackupRun` holds both sides for the checks. The folders are real ones in a temporary
 * directory made afresh for each fixture test, with an "outside" folder beside the root to show
 * that nothing escapes. Some tests put a delegate of their own before the real one, or send raw
 * bytes, to reach failures that ordinary steps do not produce.
 */
#include "device/backup_engine.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include "device/backup_progress.h"
#include "fixtures/folder_tree.h"
#include "simphone/backup_script.h"

namespace device {
namespace {

namespace fs = std::filesystem;
using namespace simphone::backup;

using test_support::read_file;
using test_support::tree;

// The bytes step by 7, so they repeat after 256; the `i / 251` term breaks that repeat. With seed
// 'a', byte 0 is 'a' and byte 256 is 97 + 1792 + 1, which wraps to 'b'. A block lost, doubled or
// swapped on the way therefore shows up in a comparison of contents.
std::string pattern(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
}

// How a failed engine describes itself.
std::string described(const BackupFailure& failure) {
    // A `BackupFailure` is one of two things: a device error, whose bare description is returned,
    // or an `error::Error`, whose display text is. A third alternative would make the `std::get`
    // below throw.
    if (const auto* device = std::get_if<error::DeviceError>(&failure)) return device->description;
    return std::get<error::Error>(failure).display();
}

// What both ends saw of one run. `result` fails only when the engine itself fails; a finished
// engine may still hold a final status that means a failed backup, which tests read with
// `final_status_error`.
struct BackupRun {
    std::expected<BackupStatus, BackupFailure> result;
    Recording phone;
    std::vector<Progress> progress;
};

// What a test puts between the engine and the real delegate.
using DelegateWrapper = std::function<std::unique_ptr<BackupDelegate>(BackupDelegate& real)>;

// Drives the engine over a socket pair with the scripted phone on the other
// end, as the backup operation does: the closing message after a finished
// engine, and the connection closed at the end.
BackupRun run_backup(const fs::path& root, const std::string& udid, std::vector<Step> script,
                     const DelegateWrapper& wrap = {}) {
    // The engine's side uses `fds[0]` on this thread, and the phone's side owns `fds[1]` on the
    // other. Each side closes its own end, and that close is how the other learns that no more is
    // coming.
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Declared before `phone_side`, because the thread holds a reference to it; the future is
    // destroyed first and waits for the thread.
    Phone phone(std::move(script));
    auto phone_side = std::async(std::launch::async, [&phone, fd = fds[1]] {
        SocketIo io(fd);
        // The phone's end is closed as soon as the script has been played, so a script without a
        // proper ending reaches the engine as end of input instead of leaving it waiting in
        // `read`.
        Recording recording = phone.play(io);
        ::close(fd);
        return recording;
    });

    // `expected` needs some value from the start; this empty device error is a placeholder until
    // `take_result` replaces it.
    BackupRun run{std::unexpected(error::DeviceError{}), {}, {}};
    // The callback writes into `run` by reference, so the delegate that holds it must not report
    // after this function returns. Both the delegate and the engine are locals here.
    auto reports = std::make_shared<const std::function<void(const Progress&)>>(
        [&run](const Progress& p) { run.progress.push_back(p); });
    ProgressDelegate real(BackupFolder(root, udid), reports);
    // Declared after `real` and before `engine`: a wrapper refers to the real delegate and the
    // engine refers to the wrapper, so destruction in reverse order leaves none of them with a
    // dangling reference. Without a wrapper the engine gets the real delegate directly.
    std::unique_ptr<BackupDelegate> wrapped = wrap ? wrap(real) : nullptr;
    BackupEngine engine(wrapped ? *wrapped : real, udid, udid);
    engine.start();
    std::vector<std::uint8_t> buffer(1 << 16);
    for (bool done = false; !done;) {
        // The engine does no socket work in this loop: it says what it needs, and the loop sends
        // its output or feeds it what was read. `Done` is the only way out, for success and
        // failure alike.
        switch (engine.step()) {
        case BackupEngine::Step::Send: {
            auto out = engine.take_output();
            EXPECT_LE(out.size(), kMaxFrameToPhone);
            // `MSG_NOSIGNAL` turns a write to a phone that has already closed its end into an
            // error return; a SIGPIPE would kill the whole test process. The whole frame must go
            // out in one call.
            EXPECT_EQ(::send(fds[0], out.data(), out.size(), MSG_NOSIGNAL), static_cast<ssize_t>(out.size()));
            break;
        }
        case BackupEngine::Step::NeedInput: {
            // A read may return any part of a frame or several at once, so the engine has to put
            // messages together itself. Both end of stream and a read error are passed on as end
            // of input.
            ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
            if (n <= 0) engine.end_of_input();
            else engine.feed(std::span(buffer).first(static_cast<std::size_t>(n)));
            break;
        }
        case BackupEngine::Step::Done: done = true; break;
        }
    }
    run.result = engine.take_result();
    // Only a finished engine is followed by the closing message, so `disconnect_received` tells
    // the tests which of the two endings took place.
    if (run.result) {
        Node bye(plist_new_array());
        plist_array_append_item(bye.p, str("DLMessageDisconnect"));
        plist_array_append_item(bye.p, str("___EmptyParameterString___"));
        auto frame = device_link_frame(bye.p);
        (void)::send(fds[0], frame.data(), frame.size(), MSG_NOSIGNAL);
    }
    ::close(fds[0]);
    // `fds[0]` is closed before this wait: a phone still reading then sees the end of the stream,
    // where otherwise both sides could wait for each other.
    run.phone = phone_side.get();
    return run;
}

class BackupEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in separate
        // folders. Anything left there by an earlier process with the same id is removed first.
        base = fs::temp_directory_path() / ("qv-engine-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base / "root");
        fs::create_directories(base / "outside");
        // A file for links and "../" paths to aim at; its content is compared before and after the
        // hostile requests.
        std::ofstream(base / "outside" / "secret") << "secret";
    }
    void TearDown() override { fs::remove_all(base); }

    fs::path base;
};

TEST_F(BackupEngineTest, AScriptedBackupWritesExactlyThePhonesTreeAndAnswersEveryRequest) {
    const std::string big = pattern(100'000, 'a');
    const std::string manifest = pattern(40'000, 'm');
    // The second value of a step is the percentage the phone reports with it. The steps follow a
    // backup's course: files arrive under Snapshot, are listed, read back and copied there, are
    // then moved up beside it, and Snapshot is removed last. Of the twelve steps all but `Finish`
    // expect an answer, which gives the eleven statuses checked below, at the same indexes as the
    // steps.
    std::vector<Step> script{
        {FreeSpace{}, std::nullopt},
        {CreateDir{"UDID/Snapshot"}, std::nullopt},
        {Download{{"UDID/Status.plist"}}, 1.5},
        {Upload{{{"UDID/Snapshot/ab/ab01", big, {}},
                 {"UDID/Snapshot/Status.plist", "status", FileEnd::success},
                 {"UDID/Snapshot/cd/cd02", "", FileEnd::unreadable, {}, "file vanished"},
                 {"UDID/Snapshot/empty", "", FileEnd::success}},
                4096},
         10.0},
        {Upload{{{"UDID/Snapshot/Manifest.db", manifest, {}}, {"UDID/Snapshot/Manifest.plist", "plist", {}}}}, 60.0},
        {List{"UDID/Snapshot"}, 61.0},
        {Download{{"UDID/Snapshot/ab/ab01", "UDID/none"}}, 62.0},
        {Copy{"UDID/Snapshot/Status.plist", "UDID/Snapshot/Status.copy"}, 63.0},
        {Copy{"UDID/Snapshot/ab", "UDID/abcopy"}, 63.5},
        {Move{{{"UDID/Snapshot/ab", "UDID/ab"},
               {"UDID/Snapshot/Manifest.db", "UDID/Manifest.db"},
               {"UDID/Snapshot/Manifest.plist", "UDID/Manifest.plist"},
               {"UDID/Snapshot/Status.plist", "UDID/Status.plist"}}},
         90.0},
        {Remove{{"UDID/Snapshot", "UDID/never-there"}}, 99.0},
        {Finish{0, std::nullopt}, std::nullopt},
    };
    BackupRun run = run_backup(base / "root", "UDID", script);
    ASSERT_TRUE(run.result.has_value()) << described(run.result.error());
    ASSERT_TRUE(*run.result);
    EXPECT_FALSE(final_status_error(*run.result).has_value());
    EXPECT_TRUE(run.phone.failure.empty()) << run.phone.failure;
    EXPECT_TRUE(run.phone.disconnect_received);

    // The request for the backup.
    plist_t request = plist::element(run.phone.backup_request.p, 1);
    EXPECT_EQ(plist::string_of(plist::element(run.phone.backup_request.p, 0)), "DLMessageProcessMessage");
    EXPECT_EQ(plist::string_of(plist::item(request, "MessageName")), "Backup");
    EXPECT_EQ(plist::string_of(plist::item(request, "TargetIdentifier")), "UDID");
    EXPECT_EQ(plist::string_of(plist::item(request, "SourceIdentifier")), "UDID");
    EXPECT_EQ(plist::item(request, "Options"), nullptr);

    // Paths are relative to root/UDID. "abcopy" was copied before "ab" was moved, so both hold the
    // big file. Snapshot is gone with all that was left in it, including Status.copy and the empty
    // file.
    std::map<std::string, std::string> expected{
        {"ab", "dir"},        {"ab/ab01", big},          {"abcopy", "dir"},         {"abcopy/ab01", big},
        {"Manifest.db", manifest}, {"Manifest.plist", "plist"}, {"Status.plist", "status"},
    };
    EXPECT_EQ(tree(base / "root" / "UDID"), expected);
    // The one extra entry is the UDID folder itself: 7 items inside it make 8 under the root, so
    // nothing was written beside it.
    EXPECT_EQ(tree(base / "root").size(), expected.size() + 1);
    struct stat st;
    ASSERT_EQ(::stat((base / "root" / "UDID" / "Manifest.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((base / "root" / "UDID").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Every request was answered: the free space, the folder, the downloads
    // (one file missing), the uploads (one file given up by the phone), ...
    ASSERT_EQ(run.phone.status_codes.size(), 11u);
    EXPECT_EQ(run.phone.status_codes[0], 0);
    EXPECT_GT(plist::integer_of(run.phone.status_extras[0].p).value_or(0), 0);
    EXPECT_EQ(run.phone.status_codes[1], 0);
    EXPECT_EQ(run.phone.status_codes[2], -13);  // Status.plist of a first backup does not exist
    EXPECT_EQ(run.phone.status_codes[3], -13);  // the file the phone gave up on
    EXPECT_EQ(run.phone.status_codes[4], 0);
    EXPECT_EQ(run.phone.status_codes[5], 0);
    // The listing was answered before the move and the removal, so it still shows Snapshot with
    // Manifest.db in it.
    plist_t listing = run.phone.status_extras[5].p;
    EXPECT_EQ(plist::string_of(plist::item(plist::item(listing, "ab"), "DLFileType")), "DLFileTypeDirectory");
    EXPECT_EQ(plist::string_of(plist::item(plist::item(listing, "Manifest.db"), "DLFileType")), "DLFileTypeRegular");
    EXPECT_EQ(plist::integer_of(plist::item(plist::item(listing, "Manifest.db"), "DLFileSize")),
              static_cast<std::int64_t>(manifest.size()));
    EXPECT_EQ(plist::item(listing, "cd/cd02"), nullptr);
    // One of the two files exists and one does not. The status as a whole is -13, yet the existing
    // file is still delivered in full, as the checks of `downloaded` show.
    EXPECT_EQ(run.phone.status_codes[6], -13);
    for (std::size_t i = 7; i < 11; ++i) EXPECT_EQ(run.phone.status_codes[i], 0) << i;
    EXPECT_EQ(run.phone.downloaded["UDID/Snapshot/ab/ab01"], big);
    EXPECT_EQ(run.phone.downloaded["UDID/Status.plist"], std::nullopt);
    EXPECT_EQ(run.phone.downloaded["UDID/none"], std::nullopt);
    EXPECT_LE(run.phone.largest_frame_to_phone, kMaxFrameToPhone);

    // Progress: no estimate before the phone's first, then the phone's own.
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.front().percent, -1);
    EXPECT_EQ(run.progress.front().bytes_done, 0u);
    // Starts at -1 because the first report carries -1 for "no estimate yet", and the percentage
    // may stay level but must not fall.
    double last = -1;
    std::uint64_t bytes = 0;
    std::vector<std::uint32_t> counts;
    for (const Progress& p : run.progress) {
        EXPECT_GE(p.percent, last);
        EXPECT_GE(p.bytes_done, bytes);
        last = p.percent;
        bytes = p.bytes_done;
        // Several reports can carry the same count, so equal neighbours are folded into one and
        // only the changes are compared.
        if (counts.empty() || counts.back() != p.files_received) counts.push_back(p.files_received);
    }
    EXPECT_EQ(run.progress.back().percent, 99.0);
    // 100,000 + 6 for "status" + 40,000 + 5 for "plist" makes 140,011 bytes. The empty file and
    // the one the phone could not read add nothing, though the empty one does count as a received
    // file.
    EXPECT_EQ(run.progress.back().bytes_done, big.size() + 6 + manifest.size() + 5);
    // The count is the phone's upload request's: 3 files in the first, then
    // from 1 again, 2 in the second.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{0, 1, 2, 3, 1, 2}));
}

// Failures arrive by two routes: a final status, with which the engine finishes normally, and a
// disconnect that carries a text, which fails the engine. Each case states the route and the error
// the user would get in the end.
TEST_F(BackupEngineTest, TheFinalStatusDecidesTheOutcome) {
    struct Case {
        Action ending;
        bool engine_fails;
        std::optional<error::Error> error;
    };
    // A missing or zero code is a success whatever text comes with it. Code 208 means a locked
    // phone and its text is dropped; other codes keep theirs. A missing text becomes "unknown
    // error", while an empty one stays empty. The plain -1 case differs from the 2^64 - 1 one only
    // in how the number is written, and is still an error.
    const std::vector<Case> cases{
        {Finish{0, std::nullopt}, false, std::nullopt},
        {Finish{std::nullopt, std::string("no code")}, false, std::nullopt},
        {Finish{208, std::string("anything")}, false, error::Error::device_locked()},
        {Finish{105, std::nullopt}, false, error::Error::device("backup failed (105): unknown error")},
        {Finish{-4, std::string("")}, false, error::Error::device("backup failed (-4): ")},
        {Finish{105, std::string("not a number"), true}, false, std::nullopt},
        // Codes beyond the signed 64-bit range, which the binary form writes unsigned.
        {Finish{-1, std::string("2^64 - 1"), false, true}, false, std::nullopt},
        {Finish{std::numeric_limits<std::int64_t>::min(), std::nullopt, false, true}, false, std::nullopt},
        {Finish{-1, std::nullopt}, false, error::Error::device("backup failed (-1): unknown error")},
        {Disconnect{}, false, std::nullopt},
        {Disconnect{"MBErrorDomain/208 something"}, true, error::Error::device_locked()},
        {Disconnect{"Device locked"}, true, error::Error::device_locked()},
        {Disconnect{"device locked"}, true, error::Error::device("the device ended the backup: device locked")},
    };
    for (const Case& c : cases) {
        BackupRun run = run_backup(base / "root", "UDID", {{c.ending, std::nullopt}});
        ASSERT_EQ(!run.result.has_value(), c.engine_fails);
        // Brings both routes to one optional error, so that a case can be compared the same way
        // whichever way it ended.
        std::optional<error::Error> outcome =
            run.result ? final_status_error(*run.result) : std::optional(map_backup_error(run.result.error()));
        EXPECT_EQ(outcome, c.error) << (outcome ? outcome->display() : "success");
        EXPECT_EQ(run.phone.disconnect_received, !c.engine_fails);
    }
    EXPECT_EQ(error::Error::device("backup failed (105): unknown error").display(),
              "Device error: backup failed (105): unknown error");
}

TEST_F(BackupEngineTest, HostileRequestsEndTheBackupAndTouchNothingOutsideTheFolder) {
    fs::create_directories(base / "root" / "OTHER");
    std::ofstream(base / "root" / "OTHER" / "file") << "other phone";
    fs::create_directories(base / "root" / "UDID");
    std::ofstream(base / "root" / "UDID" / "kept") << "kept";
    // Both links stand inside the phone's own folder and lead out of it, so a check of the path's
    // text alone would let them through; only refusing to follow links stops them.
    fs::create_directory_symlink(base / "outside", base / "root" / "UDID" / "dirlink");
    fs::create_symlink(base / "outside" / "secret", base / "root" / "UDID" / "filelink");
    const std::string absolute = (base / "outside" / "new").string();

    // Each entry is tried alone. Between them they cover paths with "..", absolute and empty ones,
    // another phone's folder, links as the last and as a middle component, and the UDID folder
    // itself as something to remove. The explicit length 8 keeps the NUL and the 'b' after it in
    // the name. The `Raw` entry is a frame header announcing 2,147,483,647 bytes.
    const std::vector<Action> hostile{
        Upload{{{"../outside/new", "x", {}}}},
        Upload{{{absolute, "x", {}}}},
        Upload{{{"OTHER/file", "overwritten", {}}}},
        Upload{{{"UDID/../OTHER/file", "overwritten", {}}}},
        Upload{{{"UDID/dirlink/secret", "overwritten", {}}}},
        Upload{{{"UDID/filelink", "overwritten", {}}}},
        Upload{{{"", "x", {}}}},
        Upload{{{std::string("UDID/a\0b", 8), "x", {}}}},
        Download{{"UDID/filelink"}},
        Download{{"UDID/dirlink/secret"}},
        Download{{"OTHER/file"}},
        List{"UDID/dirlink"},
        List{"OTHER"},
        List{"UDID/.."},
        CreateDir{"UDID/dirlink/made"},
        CreateDir{"../made"},
        Remove{{"OTHER"}},
        Remove{{"UDID/dirlink/secret"}},
        Remove{{"UDID"}},
        Move{{{"OTHER/file", "UDID/stolen"}}},
        Move{{{"UDID/kept", "../outside/kept"}}},
        Move{{{"UDID/kept", "UDID/dirlink/kept"}}},
        Copy{"UDID/filelink", "UDID/copied"},
        Copy{"OTHER/file", "UDID/copied"},
        Copy{"UDID/kept", "OTHER/copied"},
        Raw{{0x7f, 0xff, 0xff, 0xff}},
    };
    auto outside_before = tree(base / "outside");
    auto other_before = tree(base / "root" / "OTHER");
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        // A regular `Finish` follows each hostile request, so an engine that merely skipped the
        // request would end in success and fail the assertion below.
        BackupRun run = run_backup(base / "root", "UDID", {{hostile[i], std::nullopt}, {Finish{0, {}}, std::nullopt}});
        ASSERT_FALSE(run.result.has_value()) << "case " << i;
        error::Error mapped = map_backup_error(run.result.error());
        EXPECT_EQ(mapped.kind(), error::Kind::Device) << "case " << i;
        EXPECT_FALSE(run.phone.disconnect_received) << "case " << i;
    }
    EXPECT_EQ(tree(base / "outside"), outside_before);
    EXPECT_EQ(tree(base / "root" / "OTHER"), other_before);
    // The moves of "kept" have a valid source and a bad target. The file must still be there,
    // which shows that the target is checked before anything is moved.
    EXPECT_EQ(read_file(base / "root" / "UDID" / "kept"), "kept");
    EXPECT_FALSE(fs::exists(base / "made"));
}

// A file is kept only once its end has been received. An end marker, or an empty block of code
// 0x00, completes it; a stream that stops, or an unknown block code, ends the backup and leaves
// earlier files in place without the unfinished one.
TEST_F(BackupEngineTest, HowThePhoneEndsAFileDecidesWhatIsKept) {
    const std::string data = pattern(20'000, 'f');
    const std::string other = pattern(3'000, 'o');
    struct Case {
        const char* name;
        std::vector<Step> script;
        std::optional<std::string> failure;  // of the engine; none for a finished backup
        std::map<std::string, std::string> folder;
        // In the order the phone received them. Empty where the engine failed during the upload,
        // before it had answered anything.
        std::vector<std::int64_t> statuses;
        std::vector<std::string> texts;                  // of the statuses
        std::map<std::string, std::string> file_errors;  // in the upload's status
    };
    // In the "lone 0x0b" case one unreadable file does not stop the backup: the upload is answered
    // with -13 and the file's own error text, and the engine still finishes. The purge request is
    // refused with -1 and the next upload goes on as usual, hence the statuses 0, -1, 0.
    const std::vector<Case> cases{
        {"end marker after data",
         {{Upload{{{"UDID/a", data}, {"UDID/b", other, FileEnd::marker, {}, "EOF"}}, 4096}, 10.0},
          {Finish{0, {}}, std::nullopt}},
         std::nullopt,
         {{"a", data}, {"b", other}},
         {0},
         {"___EmptyParameterString___"},
         {}},
        {"empty block of code 0x00",
         {{Upload{{{"UDID/a", data, FileEnd::success}, {"UDID/empty", "", FileEnd::success}}, 4096}, 10.0},
          {Finish{0, {}}, std::nullopt}},
         std::nullopt,
         {{"a", data}, {"empty", ""}},
         {0},
         {"___EmptyParameterString___"},
         {}},
        {"lone 0x0b",
         {{Upload{{{"UDID/a", data}, {"UDID/unread", "", FileEnd::unreadable, {}, "Permission denied"}}}, 10.0},
          {Finish{0, {}}, std::nullopt}},
         std::nullopt,
         {{"a", data}},
         {-13},
         {"Multi status"},
         {{"UDID/unread", "Permission denied"}}},
        {"stream ends inside a file",
         {{Upload{{{"UDID/a", data}, {"UDID/cut", other, FileEnd::cut_off}}, 1000}, 10.0}},
         "the device closed the backup connection",
         {{"a", data}},
         {},
         {},
         {}},
        {"unknown block code",
         {{Upload{{{"UDID/a", data}, {"UDID/odd", other, FileEnd::marker, {}, "EOF", 0x42}}}, 10.0},
          {Finish{0, {}}, std::nullopt}},
         "unknown file block code 0x42 from the device",
         {{"a", data}},
         {},
         {},
         {}},
        {"purge request",
         {{Upload{{{"UDID/a", data}}}, 10.0}, {PurgeDiskSpace{}, 20.0}, {Upload{{{"UDID/b", other}}}, 30.0},
          {Finish{0, {}}, std::nullopt}},
         std::nullopt,
         {{"a", data}, {"b", other}},
         {0, -1, 0},
         {"___EmptyParameterString___", "Operation not supported", "___EmptyParameterString___"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty root, since the folder is compared as a whole and files
        // of the previous case would count as differences.
        fs::remove_all(base / "root");
        fs::create_directories(base / "root");
        BackupRun run = run_backup(base / "root", "UDID", c.script);
        if (c.failure) {
            ASSERT_FALSE(run.result.has_value());
            EXPECT_EQ(described(run.result.error()), *c.failure);
        } else {
            ASSERT_TRUE(run.result.has_value()) << described(run.result.error());
            EXPECT_FALSE(final_status_error(*run.result).has_value());
            EXPECT_TRUE(run.phone.failure.empty()) << run.phone.failure;
            EXPECT_TRUE(run.phone.disconnect_received);
        }
        EXPECT_EQ(tree(base / "root" / "UDID"), c.folder);
        EXPECT_EQ(run.phone.status_codes, c.statuses);
        EXPECT_EQ(run.phone.status_texts, c.texts);
        std::map<std::string, std::string> file_errors;
        if (!c.file_errors.empty()) {
            ASSERT_FALSE(run.phone.status_extras.empty());
            // The case that expects file errors has a single upload and so a single status, which
            // makes the first entry the right one.
            plist_t errors = run.phone.status_extras.front().p;
            for (const auto& [path, text] : c.file_errors) {
                file_errors[path] =
                    plist::string_of(plist::item(plist::item(errors, path.c_str()), "DLFileErrorString")).value_or("");
            }
            // Equal sizes mean that no file beyond the expected ones was reported as failed; the
            // loop above looks up only the expected paths.
            EXPECT_EQ(plist_dict_get_size(errors), c.file_errors.size());
        }
        EXPECT_EQ(file_errors, c.file_errors);
    }
}

// The header 0, 0, 0, 8 promises eight bytes that do not come, because the phone closes its end
// after the script. The first file was complete by then and stays.
TEST_F(BackupEngineTest, APhoneThatGoesAwayMidUploadFailsTheBackupAndKeepsWhatArrived) {
    std::vector<Step> script{
        {Upload{{{"UDID/first", "complete", {}}}}, 5.0},
        {Raw{{0, 0, 0, 8}}, std::nullopt},  // a message cut short
    };
    BackupRun run = run_backup(base / "root", "UDID", script);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(map_backup_error(run.result.error()).kind(), error::Kind::Device);
    EXPECT_EQ(read_file(base / "root" / "UDID" / "first"), "complete");
}

// The real delegate, but every file it is asked to write is made by `create`.
class WritingElsewhere final : public BackupDelegate {
public:
    using Create = std::function<Result<BackupFile>(std::string_view path)>;
    // `real` is only referred to and must outlive this object, which the order of locals in
    // `run_backup` ensures.
    WritingElsewhere(BackupDelegate& real, Create create) : real_(real), create_(std::move(create)) {}

    Result<std::uint64_t> get_free_disk_space(std::string_view p) override { return real_.get_free_disk_space(p); }
    Result<BackupFile> open_file_read(std::string_view p) override { return real_.open_file_read(p); }
    // The one call that is not forwarded; the phone's other requests and the progress reports
    // still reach the real delegate.
    Result<BackupFile> create_file_write(std::string_view p) override { return create_(p); }
    Result<void> create_dir_all(std::string_view p) override { return real_.create_dir_all(p); }
    Result<void> remove(std::string_view p) override { return real_.remove(p); }
    Result<void> rename(std::string_view from, std::string_view to) override { return real_.rename(from, to); }
    Result<void> copy(std::string_view from, std::string_view to) override { return real_.copy(from, to); }
    Result<bool> exists(std::string_view p) override { return real_.exists(p); }
    Result<bool> is_dir(std::string_view p) override { return real_.is_dir(p); }
    Result<std::vector<BackupDirEntry>> list_dir(std::string_view p) override { return real_.list_dir(p); }
    void on_file_received(std::string_view p, std::uint32_t count) override { real_.on_file_received(p, count); }
    void on_progress(const BackupSnapshot& snapshot) override { real_.on_progress(snapshot); }

private:
    BackupDelegate& real_;
    Create create_;
};

// A disk that fills up while the phone's file arrives (its writes go to
// /dev/full, which refuses every byte with ENOSPC), or that has no room left
// for a new file, ends the backup as this computer's full disk: `DiskFull`,
// which names no file of the phone's. Other failures to store a file still
// end it as the device error that names the file.
TEST_F(BackupEngineTest, AFullDiskEndsTheBackupAsDiskFullNotAsADeviceError) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    struct Case {
        const char* name;
        WritingElsewhere::Create create;
        error::Error expected;
    };
    const std::string path = "UDID/ff/ffbigfile";
    // ENOSPC is raised at two different moments, by a write to an open file and by the creation of
    // the file, and both must give the same error. EACCES at creation is the contrast: it keeps
    // the phone's path in its text.
    const std::vector<Case> cases{
        {"the disk fills while the file arrives",
         [](std::string_view) -> Result<BackupFile> { return BackupFile(::open("/dev/full", O_WRONLY | O_CLOEXEC)); },
         error::Error::disk_full()},
        {"no room for a new file", [](std::string_view) -> Result<BackupFile> { return fail(error::from_errno(ENOSPC)); },
         error::Error::disk_full()},
        {"the folder refuses the file",
         [](std::string_view) -> Result<BackupFile> { return fail(error::from_errno(EACCES)); },
         error::Error::device("could not write " + path + ": " + error::from_errno(EACCES).display())},
    };
    for (const Case& c : cases) {
        BackupRun run = run_backup(base / "root", "UDID",
                                   {{Upload{{{path, pattern(100'000, 'b'), {}}}}, 10.0}, {Finish{0, {}}, std::nullopt}},
                                   [&](BackupDelegate& real) { return std::make_unique<WritingElsewhere>(real, c.create); });
        ASSERT_FALSE(run.result.has_value()) << c.name;
        EXPECT_EQ(map_backup_error(run.result.error()), c.expected) << c.name;
    }
    EXPECT_EQ(error::Error::disk_full().display(), "Not enough disk space for the backup");
}

// A device link message whose move names hold a NUL, framed: in XML with the
// NUL as it is, and in a binary list as a UTF-16 text.
std::vector<std::uint8_t> move_with_nul_in_name(bool binary) {
    std::vector<std::uint8_t> body;
    if (binary) {
        // Joins an object's marker byte and its content. The literals that contain NULs are passed
        // with the `sv` suffix, since a plain literal would be cut at its first NUL.
        auto text = [](std::uint8_t marker, std::string_view bytes) {
            std::vector<std::uint8_t> object{marker};
            object.insert(object.end(), bytes.begin(), bytes.end());
            return object;
        };
        using namespace std::string_view_literals;
        // An object refers to others by their index in this list, so `{0xA3, 1, 2, 5}` is an array
        // of entries 1, 2 and 5. 0x12 is the length of the 18 letters of DLMessageMoveItems; its
        // literal is split because the 'D' would otherwise be read as part of the hexadecimal
        // escape. 0x68 counts 8 UTF-16 units, not its 16 bytes.
        const std::vector<std::vector<std::uint8_t>> objects{
            {0xA3, 1, 2, 5},                                     // [name, moves, options]
            text(0x5F, "\x10\x12" "DLMessageMoveItems"),
            {0xD1, 3, 4},                                        // {from: to}
            text(0x68, "\0U\0D\0I\0D\0/\0a\0\0\0b"sv),        // UTF-16 "UDID/a\0b"
            text(0x56, "UDID/c"),
            {0xD0},
        };
        const std::string_view magic = "bplist00";
        body.assign(magic.begin(), magic.end());
        std::vector<std::uint8_t> offsets;
        for (const auto& object : objects) {
            // Positions count from the start of the body. After the 8 bytes of magic the objects
            // begin at 8, 12, 33, 36, 53 and 60, and the table follows at 61, so one byte is
            // enough for each offset.
            offsets.push_back(static_cast<std::uint8_t>(body.size()));
            body.insert(body.end(), object.begin(), object.end());
        }
        const auto table = static_cast<std::uint8_t>(body.size());
        body.insert(body.end(), offsets.begin(), offsets.end());
        // Declares one-byte offsets and one-byte references, 6 objects with number 0 on top, and
        // the table's position. Adding an object above means changing the 6 here too.
        const std::uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 6,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, table};
        body.insert(body.end(), std::begin(trailer), std::end(trailer));
    } else {
        using namespace std::string_literals;
        // The `s` suffix keeps the text beyond the NUL; a plain literal would end the document in
        // the middle of the key.
        const std::string xml = "<plist><array><string>DLMessageMoveItems</string>"
                                "<dict><key>UDID/a\0b</key><string>UDID/c</string></dict><dict/></array></plist>"s;
        body.assign(xml.begin(), xml.end());
    }
    const auto n = static_cast<std::uint32_t>(body.size());
    // The frame starts with the body's length in four bytes, highest first. The binary body has 61
    // + 6 + 32 = 99 bytes, so its header is 0, 0, 0, 99.
    std::vector<std::uint8_t> framed{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    framed.insert(framed.end(), body.begin(), body.end());
    return framed;
}

// The name "UDID/a", NUL, "b" is taken as "UDID/a", which is the file uploaded just before, so it
// ends up at "UDID/c". Both encodings must behave alike.
TEST_F(BackupEngineTest, AMoveNameHoldingANulEndsAtIt) {
    // The property-list library aborts the process when asked for such a key.
    for (bool binary : {false, true}) {
        fs::remove_all(base / "root" / "UDID");
        BackupRun run = run_backup(base / "root", "UDID",
                                   {{Upload{{{"UDID/a", "moved", {}}}}, std::nullopt},
                                    {Raw{move_with_nul_in_name(binary)}, std::nullopt}});
        ASSERT_FALSE(run.result.has_value()) << binary;  // the phone stops sending after it
        EXPECT_EQ(described(run.result.error()), "the device closed the backup connection") << binary;
        EXPECT_EQ(read_file(base / "root" / "UDID" / "c"), "moved") << binary;
    }
}

// The domain text is searched for inside the description, so "MBErrorDomain/2080" matches as well.
// "Device locked" depends on its capital letter: in lower case it remains an ordinary device error
// with its text unchanged.
TEST(BackupErrorMapping, OnlyTheExactLockedTextsMeanALockedPhone) {
    using error::DeviceError;
    using error::DeviceErrorKind;
    EXPECT_EQ(map_backup_error(DeviceError{DeviceErrorKind::Other, "x MBErrorDomain/208 y"}).kind(),
              error::Kind::DeviceLocked);
    EXPECT_EQ(map_backup_error(DeviceError{DeviceErrorKind::Other, "Device locked"}).kind(), error::Kind::DeviceLocked);
    EXPECT_EQ(map_backup_error(DeviceError{DeviceErrorKind::Other, "device locked"}),
              error::Error::device("device locked"));
    EXPECT_EQ(map_backup_error(DeviceError{DeviceErrorKind::Other, "MBErrorDomain/2080"}).kind(),
              error::Kind::DeviceLocked);
    EXPECT_EQ(map_backup_error(DeviceError{DeviceErrorKind::PasswordProtected, "PasswordProtected"}).kind(),
              error::Kind::DeviceLocked);
}

}  // namespace
}  // namespace device
