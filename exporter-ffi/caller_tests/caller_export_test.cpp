// Exports through the C interface: progress through the application's
// observer, cancellation, callback failures and unreadable arguments.
#include <atomic>
#include <map>
#include <mutex>

#include "testing/caller.h"

using namespace caller;
using ffi::CoreError;
namespace fs = std::filesystem;

namespace {

// The application's side of the callback tables.
struct App {
    // The table functions take this lock for their updates. The tests read the fields without it,
    // after the export call has returned.
    std::mutex mutex;
    std::map<std::uint64_t, int> frees;
    // A report whose phase is not four bytes long is recorded as -1.
    std::vector<int> phases;  // wire index of each report
    // Counted from 0, with -1 for no failure: a value of 2 lets two reports through and fails the
    // third and those after it.
    int fail_at_report = -1;  // answer code 2 from this report on
    // A token reference of its own, which the cancel call consumes.
    MessageCoreHandle cancel_at_first_report = nullptr;
    int previews = 0;
};
App app;

void on_free(std::uint64_t handle) {
    std::lock_guard lock(app.mutex);
    ++app.frees[handle];
}
// Aborts the process, so a test run also shows that the library gets by without cloning a callback
// handle.
std::uint64_t on_clone(std::uint64_t) { std::abort(); }

void on_export_progress(std::uint64_t, MessageCoreByteBuffer phase, std::uint64_t, std::uint64_t, void*,
                        MessageCoreCallStatus* status) {
    const auto bytes = take(phase);
    std::lock_guard lock(app.mutex);
    // The index is big-endian and small, so the last of the four bytes holds it whole.
    app.phases.push_back(bytes.size() == 4 ? bytes[3] : -1);
    if (app.cancel_at_first_report) {
        Status ignored;
        // The exchange clears the field as it hands the reference over, so a later report cannot
        // cancel with a reference that is already consumed.
        message_core_fn_method_exportcanceltoken_cancel(std::exchange(app.cancel_at_first_report, nullptr), &ignored);
    }
    // The report has been added to phases by now, so the size is 1 at the first report. With
    // fail_at_report 2, sizes 1 and 2 pass and size 3 fails.
    if (app.fail_at_report >= 0 && static_cast<int>(app.phases.size()) > app.fail_at_report) {
        status->code = 2;
        status->error_buf = text_buffer("the window went away");
    }
}
void on_backup_progress(std::uint64_t, MessageCoreByteBuffer progress, void*, MessageCoreCallStatus*) { take(progress); }
void on_preview(std::uint64_t, MessageCoreByteBuffer path, std::uint32_t, MessageCoreByteBuffer* result,
                MessageCoreCallStatus*) {
    take(path);
    std::lock_guard lock(app.mutex);
    ++app.previews;
    // A lone tag byte 0 is an absent optional: the application offers no preview for this picture.
    const std::uint8_t absent[] = {0};
    *result = bytes_buffer(absent);
}

const MessageCoreVTableBackupObserver backup_table{on_free, on_clone, on_backup_progress};
const MessageCoreVTableExportObserver export_table{on_free, on_clone, on_export_progress};
const MessageCoreVTableImagePreviewer previewer_table{on_free, on_clone, on_preview};

class Export : public ::testing::Test {
protected:
    // Registers the tables and builds the sample backup once for the whole suite. Tests open the
    // same backup but get their own session and folders.
    static void SetUpTestSuite() {
        message_core_fn_init_callback_vtable_backupobserver(&backup_table);
        message_core_fn_init_callback_vtable_exportobserver(&export_table);
        message_core_fn_init_callback_vtable_imagepreviewer(&previewer_table);
        fixture_ = new TempDir;
        const std::string tool = QV_FIXTURE_BACKUP_TOOL;
        ASSERT_EQ(std::system((tool + " '" + (fixture_->path() / "plain").string() + "'").c_str()), 0);
    }
    static void TearDownTestSuite() { delete fixture_; }

    void SetUp() override {
        std::lock_guard lock(app.mutex);
        app.frees.clear();
        app.phases.clear();
        app.fail_at_report = -1;
        app.cancel_at_first_report = nullptr;
        app.previews = 0;
        // Opened anew for each test, so a session poisoned by one test does not affect the next.
        session_ = open_session();
        Status status;
        // The method consumes the session handle it is given, so the test passes a clone and keeps
        // session_ for later calls.
        auto list = read<std::vector<ffi::Conversation>>(
            message_core_fn_method_backupsession_conversations(clone(session_), &status));
        // Looks the conversation up by its identifier, so the tests do not depend on the row
        // number the sample database gave it.
        for (const auto& c : list)
            if (c.identifier == "+15550001") conversation_ = c.id;
    }
    void TearDown() override { release(session_); }

    MessageCoreHandle open_session() {
        Status status;
        auto session = message_core_fn_constructor_backupsession_open(
            text_buffer((fixture_->path() / "plain").string()), value_buffer(std::optional<std::string>{}),
            text_buffer(work_.path().string()), &status);
        EXPECT_EQ(status.code(), 0) << status.text();
        return session;
    }
    static MessageCoreHandle clone(MessageCoreHandle session) {
        Status status;
        return message_core_fn_clone_backupsession(session, &status);
    }
    static void release(MessageCoreHandle session) {
        Status status;
        message_core_fn_free_backupsession(session, &status);
    }
    ffi::ExportOptions options() const {
        ffi::ExportOptions o;
        o.conversationId = conversation_;
        o.timeZone = "UTC";
        // Prefix, first number and digit count: 1 padded to six digits gives QV000001, the number
        // the progress test expects.
        o.numbering = ffi::Numbering{ffi::Numbering::bates{"QV", 1, 6}};
        o.exhibit = ffi::ExhibitOptions{"   ", "Jane Roe"};  // blank: no exhibit at all
        o.pageSize = ffi::PageSize::letter;
        o.copyAttachments = true;
        o.matter = "  ";
        return o;
    }
    // Runs one export with a fresh token; `observer` is the handle passed.
    MessageCoreByteBuffer run(MessageCoreByteBuffer options_buffer, Status& status, std::uint64_t observer = 5,
                              std::optional<std::uint64_t> previewer = 7, bool cancelled_first = false) {
        Status token_status;
        auto token = message_core_fn_constructor_exportcanceltoken_new(&token_status);
        // Cancels through a clone before the export starts. Clones share their state, so the token
        // passed to the export below is already cancelled.
        if (cancelled_first) {
            message_core_fn_method_exportcanceltoken_cancel(message_core_fn_clone_exportcanceltoken(token, &token_status),
                                                            &token_status);
        }
        auto result = message_core_fn_method_backupsession_export_conversation(
            clone(session_), options_buffer, text_buffer(dest_.path().string()), value_buffer(previewer), observer,
            message_core_fn_clone_exportcanceltoken(token, &token_status), &status);
        // The export consumed its own clone; this gives back the constructor's reference, whether
        // or not the export succeeded.
        message_core_fn_free_exportcanceltoken(token, &token_status);
        return result;
    }
    // Lists the direct entries of the destination, so a partial folder left behind after a failure
    // would show up here.
    std::vector<fs::path> exports() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dest_.path())) found.push_back(entry.path());
        return found;
    }

    static TempDir* fixture_;
    // Members of the fixture object, which is created anew for each test, so a test starts with an
    // empty destination.
    TempDir work_, dest_;
    MessageCoreHandle session_ = nullptr;
    std::int64_t conversation_ = 0;
};
TempDir* Export::fixture_ = nullptr;

}  // namespace

TEST_F(Export, ProgressArrivesThroughTheObserver) {
    Status status;
    auto summary = read<ffi::ExportSummary>(run(value_buffer(options()), status));
    ASSERT_EQ(status.code(), 0) << status.text();
    EXPECT_EQ(summary.messages, 250u);
    EXPECT_GT(summary.pages, 0u);
    EXPECT_EQ(summary.numberFirst, "QV000001");
    // The exhibit label in options() consists of blanks, which counts as no exhibit although a
    // name was given.
    EXPECT_EQ(summary.exhibit, std::nullopt);
    EXPECT_EQ(summary.attachmentsIncluded, 1u);
    EXPECT_EQ(summary.attachmentsMissing, 1u);
    // A SHA-256 digest has 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(summary.pdfSha256.size(), 64u);
    EXPECT_TRUE(fs::is_regular_file(summary.pdfPath));
    // The folder named in the summary must be the sole entry of the destination, so no temporary
    // folder is left beside it.
    EXPECT_EQ(exports(), std::vector<fs::path>{fs::path(summary.folder)});
    ASSERT_FALSE(app.phases.empty());
    EXPECT_EQ(app.phases.front(), 1);  // reading
    EXPECT_EQ(app.phases.back(), 5);   // verifying
    // Handles 5 and 7 are the defaults of run. Both proxies are gone by the time the call returns,
    // and each handle was freed once.
    EXPECT_EQ(app.frees, (std::map<std::uint64_t, int>{{5, 1}, {7, 1}}));
}

TEST_F(Export, CancelTokenStopsIt) {
    // Covers both moments of cancelling: a token cancelled before the export begins, and one
    // cancelled from inside the observer while it runs.
    for (bool before : {true, false}) {
        app.phases.clear();
        Status status;
        MessageCoreHandle token_for_observer = nullptr;
        if (!before) {
            // The observer cancels the run's token at its first report.
            Status s;
            auto token = message_core_fn_constructor_exportcanceltoken_new(&s);
            token_for_observer = token;
            // Three references are in play: this clone for the observer, another clone for the
            // export, and the original, which is freed after the call.
            app.cancel_at_first_report = message_core_fn_clone_exportcanceltoken(token, &s);
            message_core_fn_method_backupsession_export_conversation(
                clone(session_), value_buffer(options()), text_buffer(dest_.path().string()),
                value_buffer(std::optional<std::uint64_t>{}), 9, message_core_fn_clone_exportcanceltoken(token, &s),
                &status);
            message_core_fn_free_exportcanceltoken(token_for_observer, &s);
        } else {
            run(value_buffer(options()), status, 9, std::nullopt, true);
        }
        ASSERT_EQ(status.code(), 1) << status.text();
        EXPECT_EQ(status.error(), (CoreError{CoreError::Case::Cancelled, ""}));
        EXPECT_TRUE(exports().empty()) << "the partial folder is removed";
    }
    // Two exports were run with the same number, and each of them freed it once.
    EXPECT_EQ(app.frees, (std::map<std::uint64_t, int>{{9, 2}}));
    // A cancelled export leaves the session healthy.
    Status status;
    take(message_core_fn_method_backupsession_summary(clone(session_), &status));
    EXPECT_EQ(status.code(), 0);
}

TEST_F(Export, CallbackFailurePoisonsTheSessionAndRemovesThePartialFolder) {
    // The third report answers with code 2, so the export has begun its work and has a partial
    // result to remove.
    app.fail_at_report = 2;
    Status status;
    run(value_buffer(options()), status, 11, std::nullopt);
    ASSERT_EQ(status.code(), 2);
    EXPECT_EQ(status.text(), "Callback interface failure: \"the window went away\"");
    EXPECT_TRUE(exports().empty());
    EXPECT_EQ(app.frees, (std::map<std::uint64_t, int>{{11, 1}}));

    // The unary plus turns both lambdas into function pointers of one type, which the braced list
    // needs.
    for (auto call : {+[](MessageCoreHandle s, Status& st) { message_core_fn_method_backupsession_messages(s, 1, 0, 10, &st); },
                      +[](MessageCoreHandle s, Status& st) { message_core_fn_method_backupsession_summary(s, &st); }}) {
        Status poisoned;
        call(clone(session_), poisoned);
        EXPECT_EQ(poisoned.code(), 2);
    }
    // A new session of the same backup works.
    auto fresh = open_session();
    Status ok;
    auto page = read<std::vector<ffi::Message>>(
        message_core_fn_method_backupsession_messages(clone(fresh), conversation_, 0, 10, &ok));
    EXPECT_EQ(ok.code(), 0);
    EXPECT_EQ(page.size(), 10u);
    release(fresh);
}

TEST_F(Export, UnreadableArgumentsReleaseEverything) {
    auto bytes = ffi::wire::lower(options());
    // One byte short, so decoding the options fails before the export can start.
    bytes.pop_back();
    {
        Status status;
        // The options fail first, yet handles 13 and 15 were passed in with the call, and the
        // library must free them although it calls neither.
        run(bytes_buffer(bytes), status, 13, 15);
        ASSERT_EQ(status.code(), 2);
        EXPECT_TRUE(status.text().starts_with("Failed to convert arg 'options':\n")) << status.text();
    }
    {
        Status status;
        run(value_buffer(options()), status, 4, 17);  // an even observer handle is refused, not freed
        ASSERT_EQ(status.code(), 2);
        EXPECT_TRUE(status.text().starts_with("Failed to convert arg 'observer':\n")) << status.text();
    }
    {
        Status status;
        // Tag 1 and the eight bytes of handle 19 form a complete value; the last byte is surplus.
        // The handle could be read, so it is freed even though the argument is refused.
        const std::uint8_t junk[] = {1, 0, 0, 0, 0, 0, 0, 0, 19, 0};
        auto token_status = Status();
        auto token = message_core_fn_constructor_exportcanceltoken_new(&token_status);
        // The token goes in without a clone: the call takes over the one reference, also when it
        // fails, so there is no free afterwards.
        message_core_fn_method_backupsession_export_conversation(clone(session_), value_buffer(options()),
                                                                 text_buffer(dest_.path().string()), bytes_buffer(junk),
                                                                 21, token, &status);
        ASSERT_EQ(status.code(), 2);
        EXPECT_EQ(status.text(), "Failed to convert arg 'previewer':\njunk data left in buffer after lifting (count: 1)");
    }
    // Handle 4 is missing on purpose, since a refused even handle is not freed. The odd ones are
    // freed once each, whichever argument failed.
    EXPECT_EQ(app.frees, (std::map<std::uint64_t, int>{{13, 1}, {15, 1}, {17, 1}, {19, 1}, {21, 1}}));
    EXPECT_TRUE(exports().empty());
    // The session was never locked: it still answers.
    Status status;
    take(message_core_fn_method_backupsession_summary(clone(session_), &status));
    EXPECT_EQ(status.code(), 0);
}
