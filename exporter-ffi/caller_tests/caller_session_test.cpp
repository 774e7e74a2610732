// An opened backup through the C interface, as the application uses it.
#include <fstream>

#include "testing/caller.h"

using namespace caller;
using ffi::CoreError;
namespace fs = std::filesystem;

namespace {

// Builds the fixture backups once per test program run.
class Fixture {
public:
    // The local static is built on the first call, so the tool runs only once a test asks for a
    // backup. Later tests get the same two folders, so a test must not alter them.
    static const Fixture& get() {
        static Fixture fixture;
        return fixture;
    }
    fs::path plain() const { return dir_.path() / "plain"; }
    fs::path encrypted() const { return dir_.path() / "encrypted"; }

private:
    Fixture() {
        const std::string tool = QV_FIXTURE_BACKUP_TOOL;
        // EXPECT does not stop the constructor, so a tool that fails is reported in whichever test
        // called get() first, and the tests after it work on a missing or partial backup. The
        // single quotes keep a folder path with spaces as one argument.
        EXPECT_EQ(std::system((tool + " '" + plain().string() + "'").c_str()), 0);
        // The extra argument is the password that the encrypted test later opens this backup with.
        EXPECT_EQ(std::system((tool + " '" + encrypted().string() + "' secret").c_str()), 0);
    }
    TempDir dir_;
};

// A work root that does not exist counts as holding no sessions; without the early return
// directory_iterator would throw on it.
std::vector<fs::path> session_folders(const fs::path& work_root) {
    std::vector<fs::path> found;
    if (!fs::exists(work_root)) return found;
    for (const auto& entry : fs::directory_iterator(work_root))
        if (entry.path().filename().string().starts_with("session-")) found.push_back(entry.path());
    return found;
}

// Hands the status back to the caller instead of checking it, so that tests can also look at
// refused opens. A handle that comes back non-null is one reference, which the test gives up with
// release().
MessageCoreHandle open(const fs::path& backup, std::optional<std::string> password, const fs::path& work_root,
                       Status& status) {
    return message_core_fn_constructor_backupsession_open(text_buffer(backup.string()), value_buffer(password),
                                                         text_buffer(work_root.string()), &status);
}

// Method calls in these tests are each handed a fresh clone, which the test does not release
// afterwards. The handle from open() stays with the test until its own release().
MessageCoreHandle clone(MessageCoreHandle session) {
    Status status;
    auto handle = message_core_fn_clone_backupsession(session, &status);
    EXPECT_EQ(status.code(), 0);
    return handle;
}

void release(MessageCoreHandle session) {
    Status status;
    message_core_fn_free_backupsession(session, &status);
    EXPECT_EQ(status.code(), 0);
}

// The status text is added to the failure message, since the code alone would not tell why the
// call failed.
std::vector<ffi::Conversation> conversations(MessageCoreHandle session) {
    Status status;
    auto list = read<std::vector<ffi::Conversation>>(
        message_core_fn_method_backupsession_conversations(clone(session), &status));
    EXPECT_EQ(status.code(), 0) << status.text();
    return list;
}

// The result points into the list, so the list must outlive it. On a miss the test is marked
// failed and an empty static record is returned, so that the caller still has a valid reference to
// read.
const ffi::Conversation& by_identifier(const std::vector<ffi::Conversation>& list, std::string_view identifier) {
    for (const auto& c : list)
        if (c.identifier == identifier) return c;
    ADD_FAILURE() << "no conversation " << identifier;
    static ffi::Conversation none;
    return none;
}

}  // namespace

TEST(Session, PlainBackupEndToEnd) {
    TempDir work;
    Status status;
    auto session = open(Fixture::get().plain(), std::nullopt, work.path(), status);
    ASSERT_EQ(status.code(), 0) << status.text();
    ASSERT_NE(session, nullptr);

    auto summary = read<ffi::SessionSummary>(message_core_fn_method_backupsession_summary(clone(session), &status));
    EXPECT_EQ(summary.deviceName, "Test iPhone");
    EXPECT_FALSE(summary.encrypted);
    EXPECT_EQ(summary.contactCount, 1u);

    // Kept in a variable because `direct` below refers to an element of it.
    const auto list = conversations(session);
    ASSERT_EQ(list.size(), 2u);
    const auto& direct = by_identifier(list, "+15550001");
    EXPECT_FALSE(direct.isGroup);
    EXPECT_EQ(direct.messageCount, 250);
    EXPECT_EQ(direct.participants, (std::vector<ffi::Participant>{{"+15550001", "Ann Archer"}}));
    EXPECT_TRUE(by_identifier(list, "chat123").isGroup);

    // The newest 200, then the 50 before them.
    auto page = read<std::vector<ffi::Message>>(
        message_core_fn_method_backupsession_messages(clone(session), direct.id, 0, 200, &status));
    ASSERT_EQ(status.code(), 0) << status.text();
    ASSERT_EQ(page.size(), 200u);
    // With 250 messages, offset 200 leaves 50, so a limit of 200 gives a short page and not an
    // error.
    auto older = read<std::vector<ffi::Message>>(
        message_core_fn_method_backupsession_messages(clone(session), direct.id, 200, 200, &status));
    ASSERT_EQ(older.size(), 50u);
    // The offset counts back from the newest message, but a page itself runs oldest first.
    // Skipping the newest 200 leaves messages 0 to 49, with message 0 at the front.
    EXPECT_EQ(older.front().text, "message 0");
    EXPECT_EQ(older.front().sender, (ffi::Participant{"+15550001", "Ann Archer"}));
    // These two size checks must be ASSERTs, because the [0] below would read past an empty
    // vector.
    ASSERT_EQ(older[2].attachments.size(), 1u);
    ASSERT_EQ(older[3].attachments.size(), 1u);
    const auto note = older[2].attachments[0];
    const auto gone = older[3].attachments[0];
    EXPECT_EQ(note.filename, "note.txt");
    EXPECT_EQ(gone.filename, "gone.txt");  // the stored name's last part

    const auto path = take(message_core_fn_method_backupsession_attachment_path(clone(session), note.id, &status));
    ASSERT_EQ(status.code(), 0) << status.text();
    const fs::path note_path(std::string(path.begin(), path.end()));
    // The file must be handed out from under the work root, not from the backup folder.
    EXPECT_TRUE(note_path.string().starts_with(work.path().string()));
    std::ifstream in(note_path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
    EXPECT_EQ(message_core_fn_method_backupsession_attachment_available(clone(session), note.id, &status), 1);
    // An attachment missing from the backup is an ordinary answer of 0 here, with the status still
    // 0. Asking for its path, as below, is an error instead.
    EXPECT_EQ(message_core_fn_method_backupsession_attachment_available(clone(session), gone.id, &status), 0);
    EXPECT_EQ(status.code(), 0);

    message_core_fn_method_backupsession_attachment_path(clone(session), gone.id, &status);
    // Code 1 means the status carries a CoreError that error() can decode; the tests further down
    // meet code 2, where the first of them reads a plain text instead.
    ASSERT_EQ(status.code(), 1);
    EXPECT_EQ(status.error(), (CoreError{CoreError::Case::NotFound, "attachment not included in this backup"}));
    release(session);
}

TEST(Session, EncryptedBackupNeedsTheRightPassword) {
    TempDir work;
    const struct {
        std::optional<std::string> password;
        CoreError::Case expected;
    } refused[] = {{std::nullopt, CoreError::Case::PasswordRequired}, {"wrong", CoreError::Case::WrongPassword}};
    for (const auto& row : refused) {
        Status status;
        EXPECT_EQ(open(Fixture::get().encrypted(), row.password, work.path(), status), nullptr);
        ASSERT_EQ(status.code(), 1);
        EXPECT_EQ(status.error(), (CoreError{row.expected, ""}));
        // A refused open must leave no session folder behind, whether the password was absent or
        // wrong.
        EXPECT_TRUE(session_folders(work.path()).empty());
    }
    Status status;
    auto session = open(Fixture::get().encrypted(), "secret", work.path(), status);
    ASSERT_EQ(status.code(), 0) << status.text();
    auto summary = read<ffi::SessionSummary>(message_core_fn_method_backupsession_summary(clone(session), &status));
    EXPECT_TRUE(summary.encrypted);
    EXPECT_EQ(conversations(session).size(), 2u);
    release(session);
}

TEST(Session, WorkFolderGoesWithTheLastReference) {
    TempDir work;
    Status status;
    auto session = open(Fixture::get().plain(), std::nullopt, work.path(), status);
    ASSERT_EQ(status.code(), 0) << status.text();
    ASSERT_EQ(session_folders(work.path()).size(), 1u);
    // Cloning gives the same pointer with one more reference, so after these two lines there are
    // three: one from open() and two from the clones.
    EXPECT_EQ(clone(session), session);
    EXPECT_EQ(clone(session), session);
    release(session);
    release(session);
    // Two of the three references are gone and the folder must still be there; the third release
    // removes it.
    EXPECT_EQ(session_folders(work.path()).size(), 1u);
    release(session);
    EXPECT_TRUE(session_folders(work.path()).empty());
}

TEST(Session, UnreadablePasswordArgumentOpensNothing) {
    TempDir work;
    Status status;
    // The first byte of an encoded optional is its tag, and 2 is not an accepted one.
    const std::uint8_t bad_tag[] = {2};
    // Calls the entry directly, since the open() helper would encode a well-formed optional.
    auto session = message_core_fn_constructor_backupsession_open(
        text_buffer(Fixture::get().plain().string()), bytes_buffer(bad_tag), text_buffer(work.path().string()), &status);
    EXPECT_EQ(session, nullptr);
    ASSERT_EQ(status.code(), 2);
    // The text names the argument that could not be read, then gives the reason on a second line.
    EXPECT_EQ(status.text(), "Failed to convert arg 'password':\nunexpected tag byte for Option");
    EXPECT_TRUE(session_folders(work.path()).empty());
}

// A null handle must come back as code 2 through the status instead of being dereferenced.
TEST(Session, NullHandleIsRefused) {
    Status status;
    message_core_fn_method_backupsession_summary(nullptr, &status);
    EXPECT_EQ(status.code(), 2);
}
