// Backups, sessions and exports through the caller library and the shared
// library, as the application's models use them. The fixture backups come
// from a separate program: this one must not link the core's code.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core_client/backups.h"
#include "core_client/session.h"

using namespace core_client;
namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for as long as the object lives and removes it with everything in it at the
// end.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string; after the
        // call, pattern holds the path of the folder it made.
        auto pattern = (fs::temp_directory_path() / "qv-caller-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempDir() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Ann (+15550001, in the address book) in a chat of 250 messages, the third
// with an attachment the backup holds and the fourth with one it lacks; a
// group chat with Ann and bob@example.com. Made once per program run.
class Fixture {
public:
    // Built at the first call and kept until the program ends, so the tool runs only once per
    // backup. The tests share these folders and must not change them.
    static const Fixture& get() {
        static Fixture fixture;
        return fixture;
    }
    fs::path root() const { return dir_.path(); }
    std::string plain() const { return (dir_.path() / "plain").string(); }
    std::string encrypted() const { return (dir_.path() / "encrypted").string(); }

private:
    Fixture() {
        const std::string tool = QV_FIXTURE_BACKUP_TOOL;
        // The quotes keep a path with spaces as one argument for the shell. A failing tool is
        // recorded against whichever test asks for the fixture first.
        EXPECT_EQ(std::system((tool + " '" + plain() + "'").c_str()), 0);
        // The tool's second argument is the password; the tests below open this backup with it.
        EXPECT_EQ(std::system((tool + " '" + encrypted() + "' secret").c_str()), 0);
    }
    TempDir dir_;
};

// Runs the call and returns the CoreError it throws. Other exceptions pass through. If nothing is
// thrown, the test is marked as failed and an Other error is returned, so the caller still has a
// value to compare.
template <class Call>
CoreError core_error_of(Call call) {
    try {
        call();
    } catch (const CoreError& e) {
        return e;
    }
    ADD_FAILURE() << "no CoreError";
    return CoreError(CoreError::Case::Other, "");
}

// A work root that does not exist counts as having no session folders, since iterating over it
// would throw.
std::size_t session_folders(const fs::path& work_root) {
    if (!fs::exists(work_root)) return 0;
    return static_cast<std::size_t>(std::ranges::count_if(fs::directory_iterator(work_root), [](const auto& entry) {
        return entry.path().filename().string().starts_with("session-");
    }));
}

// Returns a reference into the caller's list, which must outlive its use. A missing identifier
// throws, so the test stops with a clear message and never dereferences the end.
const Conversation& by_identifier(const std::vector<Conversation>& list, std::string_view identifier) {
    auto found = std::ranges::find(list, identifier, &Conversation::identifier);
    if (found == list.end()) throw std::runtime_error("no conversation " + std::string(identifier));
    return *found;
}

// Records the phase of each report and can cancel the run from inside the first one. The lock
// allows reports and seen() to come from different threads.
class Phases final : public ExportObserver {
public:
    void on_progress(ExportPhase phase, std::uint64_t, std::uint64_t) override {
        std::lock_guard lock(mutex_);
        seen_.push_back(phase);
        // The exchange empties the member before cancelling, so later reports do not cancel again.
        if (cancel_) std::exchange(cancel_, std::nullopt)->cancel();
    }
    std::vector<ExportPhase> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Sets the token without the lock, so it has to be called before the run starts.
    void cancel_at_first_report(ExportCancelToken token) { cancel_ = std::move(token); }

private:
    std::mutex mutex_;
    std::vector<ExportPhase> seen_;
    std::optional<ExportCancelToken> cancel_;
};

// Offers no preview for any picture and counts how often it was asked for one.
class CountingPreviewer final : public ImagePreviewer {
public:
    std::optional<Bytes> preview_jpeg(const std::string&, std::uint32_t) override {
        ++calls;
        return std::nullopt;
    }
    int calls = 0;
};

}  // namespace

TEST(ClientBackups, ScanDescribeAndTheSystemRoot) {
    const auto& fixture = Fixture::get();
    const auto listed = scan_backups(fixture.root().string());
    ASSERT_EQ(listed.size(), 2u);
    const auto plain = describe_backup(fixture.plain());
    EXPECT_EQ(plain.path, fixture.plain());
    EXPECT_FALSE(plain.encrypted);
    EXPECT_EQ(plain.deviceName, "Test iPhone");
    EXPECT_FALSE(plain.udid.empty());
    // Scanning the parent folder and describing the backup directly must give equal records.
    EXPECT_NE(std::ranges::find(listed, plain), listed.end());
    EXPECT_TRUE(describe_backup(fixture.encrypted()).encrypted);
    // Scanning a folder that does not exist gives an empty list, whereas describing a folder that
    // is no backup throws.
    EXPECT_TRUE(scan_backups((fixture.root() / "none").string()).empty());

    const auto not_a_backup = core_error_of([&] { describe_backup(fixture.root().string()); });
    EXPECT_EQ(not_a_backup.kind(), CoreError::Case::NotFound);
    EXPECT_NE(not_a_backup.message().find("no Manifest.plist"), std::string::npos) << not_a_backup.message();

    const char* home = std::getenv("HOME");
    // Copied into a string, because the pointer from getenv may no longer be valid once the
    // variable is changed.
    const std::string saved = home ? home : "";
    ::setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(system_backup_root(), "/home/ann/Library/Application Support/MobileSync/Backup");
    ::unsetenv("HOME");
    EXPECT_EQ(system_backup_root(), std::nullopt);
    // Restored only if it was set before; otherwise it stays unset, as it was found.
    if (home) ::setenv("HOME", saved.c_str(), 1);
}

TEST(ClientSession, ReadsAnOpenedBackup) {
    TempDir work;
    auto session = BackupSession::open(Fixture::get().plain(), std::nullopt, work.path().string());
    const auto summary = session.summary();
    EXPECT_EQ(summary.deviceName, "Test iPhone");
    EXPECT_FALSE(summary.encrypted);
    EXPECT_EQ(summary.contactCount, 1u);

    const auto list = session.conversations();
    ASSERT_EQ(list.size(), 2u);
    const auto& direct = by_identifier(list, "+15550001");
    EXPECT_FALSE(direct.isGroup);
    EXPECT_EQ(direct.messageCount, 250);
    EXPECT_EQ(direct.participants, (std::vector<Participant>{{"+15550001", "Ann Archer"}}));
    EXPECT_TRUE(by_identifier(list, "chat123").isGroup);

    // The newest 200, then the 50 before them.
    EXPECT_EQ(session.messages(direct.id, 0, 200).size(), 200u);
    // The second argument skips messages from the newest end and the third limits the page.
    // Skipping 200 of 250 leaves 50, so the page comes back short. Within a page the oldest comes
    // first, which makes older[0] "message 0".
    const auto older = session.messages(direct.id, 200, 200);
    ASSERT_EQ(older.size(), 50u);
    EXPECT_EQ(older[0].text, "message 0");
    EXPECT_EQ(older[0].sender, (Participant{"+15550001", "Ann Archer"}));
    EXPECT_TRUE(older[1].isFromMe);
    EXPECT_FALSE(older[1].isSystem);
    // Indexes 2 and 3 are the chat's third and fourth messages: one attachment is in the backup,
    // the other is only listed.
    ASSERT_EQ(older[2].attachments.size(), 1u);
    ASSERT_EQ(older[3].attachments.size(), 1u);
    const auto note = older[2].attachments[0];
    const auto gone = older[3].attachments[0];
    EXPECT_EQ(note.filename, "note.txt");
    EXPECT_EQ(note.mimeType, "text/plain");
    EXPECT_EQ(gone.filename, "gone.txt");

    EXPECT_TRUE(session.attachment_available(note.id));
    EXPECT_FALSE(session.attachment_available(gone.id));
    const fs::path note_path = session.attachment_path(note.id);
    // The file handed out lies in the session's work folder, not in the backup.
    EXPECT_TRUE(note_path.string().starts_with(work.path().string())) << note_path;
    std::ifstream in(note_path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
    // Compares the message as well as the kind of the error.
    EXPECT_EQ(core_error_of([&] { session.attachment_path(gone.id); }),
              CoreError(CoreError::Case::NotFound, "attachment not included in this backup"));
}

TEST(ClientSession, PasswordsAndTheWorkFolderOfTheLastCopy) {
    TempDir work;
    const auto root = work.path().string();
    EXPECT_EQ(core_error_of([&] { BackupSession::open(Fixture::get().encrypted(), std::nullopt, root); }).kind(),
              CoreError::Case::PasswordRequired);
    EXPECT_EQ(core_error_of([&] { BackupSession::open(Fixture::get().encrypted(), "wrong", root); }).kind(),
              CoreError::Case::WrongPassword);
    // Neither failed open may leave a session folder behind.
    EXPECT_EQ(session_folders(work.path()), 0u);

    std::optional<BackupSession> first = BackupSession::open(Fixture::get().encrypted(), "secret", root);
    EXPECT_TRUE(first->summary().encrypted);
    // The copy shares the session with the first handle. Dropping the first leaves the folder and
    // the session usable; dropping the last one removes the folder, and this is checked straight
    // after the reset.
    std::optional<BackupSession> second = *first;
    first.reset();
    EXPECT_EQ(session_folders(work.path()), 1u);
    EXPECT_EQ(second->conversations().size(), 2u);
    second.reset();
    EXPECT_EQ(session_folders(work.path()), 0u);
}

// Opens the plain backup afresh for each test, with a work folder and a destination of its own and
// options that the tests use as they are.
class ClientExport : public ::testing::Test {
protected:
    void SetUp() override {
        session.emplace(BackupSession::open(Fixture::get().plain(), std::nullopt, work.path().string()));
        // The list is a temporary and by_identifier refers into it, so the id is copied out within
        // the same statement.
        options.conversationId = by_identifier(session->conversations(), "+15550001").id;
        options.timeZone = "UTC";
        // Prefix "QV", first number 1 and six digits, which makes the first page's number
        // QV000001.
        options.numbering = {Numbering::Kind::bates, "QV", 1, 6};
        options.exhibit = ExhibitOptions{"A", "Jane Roe"};
        options.pageSize = PageSize::a4;
        options.copyAttachments = true;
        options.matter = "Doe v. Roe";
    }
    void TearDown() override {
        // Runs after each test in this fixture, so a handle kept after a finished or a cancelled
        // export fails the test that caused it.
        EXPECT_EQ(export_observers().size(), 0u) << "an observer handle was never given back";
        EXPECT_EQ(image_previewers().size(), 0u) << "a previewer handle was never given back";
    }
    std::vector<fs::path> exports() const {
        if (!fs::exists(dest.path())) return {};
        return {fs::directory_iterator(dest.path()), fs::directory_iterator()};
    }

    // Declared before the session, so the session is destroyed first and its work folder is still
    // there when it goes.
    TempDir work, dest;
    std::optional<BackupSession> session;
    ExportOptions options;
};

TEST_F(ClientExport, WritesTheEvidenceAndReportsItsPhases) {
    auto phases = std::make_shared<Phases>();
    auto previewer = std::make_shared<CountingPreviewer>();
    const auto summary =
        session->export_conversation(options, dest.path().string(), previewer, phases, ExportCancelToken());
    EXPECT_EQ(summary.messages, 250u);
    EXPECT_GT(summary.pages, 0u);
    EXPECT_EQ(summary.numberFirst, "QV000001");
    EXPECT_TRUE(summary.exhibit.has_value());
    // These are the two attachments of the chat: the one the backup holds is copied, the one it
    // lacks is only counted.
    EXPECT_EQ(summary.attachmentsIncluded, 1u);
    EXPECT_EQ(summary.attachmentsMissing, 1u);
    // A SHA-256 digest is 32 bytes, which makes 64 hexadecimal digits.
    EXPECT_EQ(summary.pdfSha256.size(), 64u);
    EXPECT_TRUE(fs::is_regular_file(summary.pdfPath));
    // The destination holds the export's own folder and nothing beside it.
    EXPECT_EQ(exports(), std::vector<fs::path>{fs::path(summary.folder)});
    const auto seen = phases->seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), ExportPhase::reading);
    EXPECT_EQ(seen.back(), ExportPhase::verifying);
    EXPECT_EQ(previewer->calls, 0) << "the fixture holds no picture";
}

TEST_F(ClientExport, ACancelledRunEndsAsCancelledAndLeavesNothing) {
    // Cancelled before the run, and by the observer at its first report.
    ExportCancelToken before;
    // This token is cancelled before the export gets it, so the run must end as cancelled without
    // any report being needed.
    before.cancel();
    EXPECT_EQ(core_error_of([&] {
                  session->export_conversation(options, dest.path().string(), nullptr, std::make_shared<Phases>(),
                                               before);
              }).kind(),
              CoreError::Case::Cancelled);
    ExportCancelToken during;
    auto phases = std::make_shared<Phases>();
    // The observer gets a copy of the token. Cancelling that copy must stop the run that was given
    // the other one, so copies share their state.
    phases->cancel_at_first_report(during);
    EXPECT_EQ(core_error_of([&] {
                  session->export_conversation(options, dest.path().string(), nullptr, phases, during);
              }).kind(),
              CoreError::Case::Cancelled);
    // The report that triggers the cancel is recorded first, which shows that the run had really
    // begun.
    EXPECT_EQ(phases->seen().front(), ExportPhase::reading);
    // Checked after both runs, so neither may have left a partial export in the destination.
    EXPECT_TRUE(exports().empty());
    EXPECT_EQ(session->summary().deviceName, "Test iPhone") << "the session stays usable";
}
