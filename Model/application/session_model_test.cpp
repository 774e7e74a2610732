/*
 * Drives a SessionModel over real fixture backups and checks what it publishes as it moves between
 * closed, opening, open, failed and waiting for a password. The open runs on a worker, so a test
 * calls an open method, sees Opening at once and lets the QTRY macros spin the event loop until
 * the result lands. Tests that must hold back or count an open wrap the real opener in a lambda
 * and pass it in through the environment. The remaining tests cover the conversation filter, which
 * depends on the process-wide default QLocale, the release of shared objects on workers and the
 * wiping of passwords.
 */
#include "application/session_model.h"

#include <QLocale>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>

#include "core_client/backups.h"
#include "shared/formatting.h"
#include "testing/fixture_backups.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::FixtureBackups;
using State = SessionModel::State;

// Counts the entries whose names start with "session-". A root that does not exist counts as 0,
// since directory_iterator would throw on it; callers can thus poll before the first open and
// after the last removal.
int sessionFolders(const QString& workRoot) {
    int count = 0;
    if (!fs::exists(workRoot.toStdString())) return 0;
    for (const auto& entry : fs::directory_iterator(workRoot.toStdString()))
        if (entry.path().filename().string().starts_with("session-")) ++count;
    return count;
}

// A session model over the real core with a work root of its own.
class SessionModelTest : public ::testing::Test {
protected:
    // An empty opener is replaced by the real one. The environment points at this fixture's pools
    // and its callback captures this, so whatever holds it must be gone before the fixture is.
    SessionEnvironment environment(BackupOpener opener = {}) {
        return {&pools, [this] { return workRoot(); }, opener ? opener : coreBackupOpener(pools)};
    }
    QString workRoot() const { return dir.path() + "/work"; }
    static core_client::LocalBackup listed(const std::string& path) { return core_client::describe_backup(path); }

    // The folder outlives the pools: their last removals of session folders
    // would otherwise make its work folder again after it went.
    QTemporaryDir dir;
    WorkerPools pools;
};

TEST_F(SessionModelTest, APlainBackupOpensAndSelectsItsFirstConversationOnALaterTurn) {
    SessionModel model(listed(FixtureBackups::get().plain()), environment());
    EXPECT_EQ(model.stateKind(), State::Closed);
    // Attached after construction, so it counts only the changes that the open causes.
    QSignalSpy states(&model, &SessionModel::stateChanged);
    // Published first, selected a turn later.
    bool selectedWhenOpen = true;
    // The flag starts as true, so the check below also fails if this handler never sees the Open
    // state.
    QObject::connect(&model, &SessionModel::stateChanged, &model, [&] {
        if (model.stateKind() == State::Open) selectedWhenOpen = model.selectedConversationID() || model.thread();
    });

    model.openWithoutPassword();
    EXPECT_EQ(model.stateKind(), State::Opening);
    QTRY_COMPARE(model.stateKind(), State::Open);
    EXPECT_FALSE(selectedWhenOpen);
    ASSERT_TRUE(model.summary());
    EXPECT_FALSE(model.summary()->encrypted);
    ASSERT_EQ(model.conversations().size(), 2u);
    // One signal for Closed to Opening and one for Opening to Open.
    EXPECT_EQ(states.count(), 2);
    // The selection comes in a later turn of the event loop, so it has to be waited for even
    // though the state is already Open.
    QTRY_VERIFY(model.thread() != nullptr);
    EXPECT_EQ(model.selectedConversationID(), model.conversations().front().id);
    EXPECT_EQ(model.thread()->conversation(), model.conversations().front());
    EXPECT_EQ(sessionFolders(workRoot()), 1);

    // The same id again keeps the thread; an id not listed drops it.
    ThreadModel* thread = model.thread();
    model.setSelectedConversationID(model.conversations().front().id);
    EXPECT_EQ(model.thread(), thread);
    model.setSelectedConversationID(987654321);
    EXPECT_EQ(model.thread(), nullptr);
}

TEST_F(SessionModelTest, AnEncryptedBackupAsksAgainAfterAWrongPasswordAndOpensWithTheRightOne) {
    // Whatever the open logs, the password is not in it.
    static QStringList logged;
    // The list is static because a message handler is a plain function pointer and its lambda can
    // capture nothing; it is emptied here in case the test runs more than once in a process.
    logged.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        logged << text;
    });

    SessionModel model(listed(FixtureBackups::get().encrypted()), environment());
    // The record already says that the backup is encrypted, so the model starts at the prompt and
    // not at Closed.
    EXPECT_EQ(model.stateKind(), State::NeedsPassword);
    EXPECT_FALSE(model.retry());

    model.openWithoutPassword();
    QTRY_COMPARE(model.stateKind(), State::NeedsPassword);
    // No password has been tried yet, so the prompt is not marked as a retry.
    EXPECT_FALSE(model.retry());

    // Two rounds show that a failed attempt leaves the model able to start another, and that the
    // retry mark is still there after the second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        model.openWithPassword(QStringLiteral("wrong horse 17"));
        EXPECT_EQ(model.stateKind(), State::Opening);
        QTRY_COMPARE(model.stateKind(), State::NeedsPassword);
        EXPECT_TRUE(model.retry());
        EXPECT_FALSE(model.summary());
    }
    model.openWithPassword(QString::fromUtf8(FixtureBackups::encryptedPassword));
    QTRY_COMPARE(model.stateKind(), State::Open);
    ASSERT_TRUE(model.summary());
    EXPECT_TRUE(model.summary()->encrypted);
    EXPECT_EQ(model.conversationCount(), 2);

    // The old handler goes back before the loop, so that nothing is appended to the list while it
    // is being walked.
    qInstallMessageHandler(previous);
    for (const QString& text : logged) {
        // "horse" is a piece of the wrong password tried above, so a message that quoted that
        // password even in part would be found.
        EXPECT_FALSE(text.contains(QStringLiteral("horse"))) << text.toStdString();
    }
}

// The record's flag only decides the starting state. Here it says plain, so the model starts at
// Closed, and the open itself finds that a password is needed. Since none was tried, retry() stays
// false.
TEST_F(SessionModelTest, AnEncryptedBackupListedAsPlainAsksForItsPassword) {
    auto record = listed(FixtureBackups::get().encrypted());
    record.encrypted = false;
    SessionModel model(record, environment());
    EXPECT_EQ(model.stateKind(), State::Closed);
    model.openWithoutPassword();
    QTRY_COMPARE(model.stateKind(), State::NeedsPassword);
    EXPECT_FALSE(model.retry());
}

TEST_F(SessionModelTest, ThePasswordPromptNamesThePhoneWhenTheBackupDoes) {
    auto record = listed(FixtureBackups::get().encrypted());
    record.deviceName = "Dana's iPhone";
    EXPECT_EQ(SessionModel(record, environment()).passwordPrompt(),
              u"Enter the password set for \u201CEncrypt local backup\u201D on Dana's iPhone."_qs);
    // A name that holds a place marker and a percent sign must come through unchanged; filling the
    // text in several passes could replace the "%1" inside the name.
    record.deviceName = "%1 50%";
    EXPECT_EQ(SessionModel(record, environment()).passwordPrompt(),
              u"Enter the password set for \u201CEncrypt local backup\u201D on %1 50%."_qs);
    // Without a name the sentence falls back to "this iPhone".
    record.deviceName.clear();
    EXPECT_EQ(SessionModel(record, environment()).passwordPrompt(),
              u"Enter the password set for \u201CEncrypt local backup\u201D on this iPhone."_qs);
}

TEST_F(SessionModelTest, AFolderThatCannotBeOpenedFailsWithTheErrorsUserText) {
    // Works on a copy, because the shared fixture must stay whole for the other tests. The record
    // is read while the folder still exists, and the folder is removed before the open.
    const QString gone = dir.path() + "/gone";
    FixtureBackups::copy(FixtureBackups::get().plain(), gone.toStdString());
    const auto record = listed(gone.toStdString());
    fs::remove_all(gone.toStdString());

    SessionModel model(record, environment());
    model.openWithoutPassword();
    QTRY_COMPARE(model.stateKind(), State::Failed);
    // Makes the same open directly to get the error to compare with, so the test does not depend
    // on the error's exact wording.
    Outcome<core_client::BackupSession> direct =
        capture([&] { return core_client::BackupSession::open(record.path, std::nullopt, workRoot().toStdString()); });
    ASSERT_FALSE(direct);
    EXPECT_EQ(model.failureMessage(), userMessage(direct.error()));
    EXPECT_FALSE(model.failureMessage().isEmpty());
    EXPECT_FALSE(model.summary());
}

TEST_F(SessionModelTest, CloseForgetsTheOpenBackupAndItsWorkFolderGoes) {
    SessionModel model(listed(FixtureBackups::get().plain()), environment());
    model.openWithoutPassword();
    QTRY_VERIFY(model.thread() != nullptr);
    // The search text and the selection are set before closing to show that both survive it, while
    // the summary, the list and the thread do not.
    model.setSearchText(QStringLiteral("chat"));
    const auto selected = model.selectedConversationID();
    ASSERT_EQ(sessionFolders(workRoot()), 1);

    model.close();
    EXPECT_EQ(model.stateKind(), State::Closed);
    EXPECT_FALSE(model.summary());
    EXPECT_TRUE(model.conversations().empty());
    EXPECT_EQ(model.thread(), nullptr);
    EXPECT_EQ(model.selectedConversationID(), selected);
    EXPECT_EQ(model.searchText(), QStringLiteral("chat"));
    // The old thread model goes on the next turn; the last reference then
    // hands the folder's removal to a worker.
    QTRY_COMPARE(sessionFolders(workRoot()), 0);

    // Opening again selects nothing new and loads no thread.
    model.openWithoutPassword();
    QTRY_COMPARE(model.stateKind(), State::Open);
    // Lets the event loop run for a while, so that a selection made in a later turn would show up
    // before the checks.
    QTest::qWait(20);
    EXPECT_EQ(model.thread(), nullptr);
    EXPECT_EQ(model.selectedConversationID(), selected);
}

// Holds the first open inside its opener so that further open calls surely arrive while the state
// is Opening, then repeats one in the Open state. The opener must have run just once at the end.
TEST_F(SessionModelTest, ASecondOpenWhileOpeningOrOpenDoesNothing) {
    // Starts at 0, so the opener blocks until the test releases it. The gate and the counter are
    // shared because the opener runs on a worker and keeps its own references.
    auto gate = std::make_shared<QSemaphore>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    BackupOpener held = [gate, calls, real = coreBackupOpener(pools)](const std::string& path,
                                                                     const std::optional<SecretText>& password,
                                                                     const std::string& workRoot) {
        ++*calls;
        gate->acquire();
        return real(path, password, workRoot);
    };
    SessionModel model(listed(FixtureBackups::get().plain()), environment(held));
    QSignalSpy states(&model, &SessionModel::stateChanged);
    model.openWithoutPassword();
    // Waits until the worker is inside the opener; only then is the open known to be in progress.
    QTRY_COMPARE(calls->load(), 1);
    model.openWithoutPassword();
    model.openWithPassword(QStringLiteral("x"));
    EXPECT_EQ(model.stateKind(), State::Opening);
    // Just the change from Closed to Opening: the two ignored calls emitted nothing.
    EXPECT_EQ(states.count(), 1);

    gate->release();
    QTRY_COMPARE(model.stateKind(), State::Open);
    model.openWithoutPassword();
    EXPECT_EQ(model.stateKind(), State::Open);
    EXPECT_EQ(calls->load(), 1);
}

TEST_F(SessionModelTest, AnEmptyPasswordIsNeverTriedAndThePromptStays) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    BackupOpener counted = [calls, real = coreBackupOpener(pools)](const std::string& path,
                                                                  const std::optional<SecretText>& password,
                                                                  const std::string& workRoot) {
        ++*calls;
        return real(path, password, workRoot);
    };
    SessionModel model(listed(FixtureBackups::get().encrypted()), environment(counted));
    QSignalSpy states(&model, &SessionModel::stateChanged);
    // The argument is the password's length: 0 cannot unlock, 1 and 300 can, so no upper limit
    // applies at these lengths.
    EXPECT_FALSE(model.canUnlockWith(0));
    EXPECT_TRUE(model.canUnlockWith(1));
    EXPECT_TRUE(model.canUnlockWith(300));

    // Both the null and the empty string count as empty.
    model.openWithPassword(QString());
    model.openWithPassword(QStringLiteral(""));
    // Gives an open started by mistake time to reach the counter before it is checked.
    QTest::qWait(20);
    EXPECT_EQ(calls->load(), 0);
    EXPECT_EQ(model.stateKind(), State::NeedsPassword);
    EXPECT_FALSE(model.retry());
    EXPECT_TRUE(states.isEmpty());

    // Spaces alone are a password like any other: tried as typed.
    model.openWithPassword(QStringLiteral(" "));
    EXPECT_EQ(model.stateKind(), State::Opening);
    QTRY_COMPARE(model.stateKind(), State::NeedsPassword);
    EXPECT_TRUE(model.retry());
    EXPECT_EQ(calls->load(), 1);
}

// The opener holds its own reference to the gate because it is still running after the model has
// been destroyed.
TEST_F(SessionModelTest, AResultForAModelAlreadyGoneIsDroppedAndItsSessionReleased) {
    auto gate = std::make_shared<QSemaphore>();
    BackupOpener held = [gate, real = coreBackupOpener(pools)](const std::string& path,
                                                              const std::optional<SecretText>& password,
                                                              const std::string& workRoot) {
        gate->acquire();
        return real(path, password, workRoot);
    };
    auto model = std::make_unique<SessionModel>(listed(FixtureBackups::get().plain()), environment(held));
    model->openWithoutPassword();
    // Quitting while a backup opens: the model goes, the pools are drained
    // with a bound that the held open outlasts, and nothing waits for it.
    model.reset();
    // The open is still blocked at the gate, so the drain gives up after 50 ms and reports false.
    EXPECT_FALSE(pools.drain(std::chrono::milliseconds(50)));
    gate->release();
    // With the gate released the open finishes and the drain succeeds. No model is left to take
    // the session, yet its folder must still go.
    ASSERT_TRUE(pools.drain(std::chrono::seconds(20)));
    QTRY_COMPARE(sessionFolders(workRoot()), 0);
}

// Search

core_client::Conversation conversation(std::int64_t id, std::string title, std::string identifier,
                                       std::vector<std::string> handles, std::optional<std::string> name = {}) {
    core_client::Conversation c;
    c.id = id;
    c.title = std::move(title);
    c.identifier = std::move(identifier);
    // The one name passed goes to each participant, so a case can use a contact name that appears
    // nowhere in the title.
    for (auto& handle : handles) c.participants.push_back({std::move(handle), name});
    return c;
}

TEST(ConversationSearch, TrimsSpacesAndTabsOnlyAndMatchesTitlesIdentifiersAndHandles) {
    // The default locale belongs to the whole process, so it is set here and not left to the
    // machine or to an earlier test.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const std::vector<core_client::Conversation> all = {
        conversation(1, "Ann Archer", "+15550001", {"+15550001"}, "Ann Archer"),
        conversation(2, "Book club", "chat123", {"+15550001", "bob@example.com"}),
        conversation(3, "Caf\u00e9 Team", "chat9", {"+4479001"}, "Zoe"),
        conversation(4, "Cafe Lovers", "chat10", {"carl@example.com"}),
    };
    // Reduces the result to ids in the order the filter returns them, so the checks cover order as
    // well as content.
    const auto ids = [&](const QString& query) {
        std::vector<std::int64_t> found;
        for (const auto& c : filterConversations(all, query)) found.push_back(c.id);
        return found;
    };
    using Ids = std::vector<std::int64_t>;
    EXPECT_EQ(ids(QString()), (Ids{1, 2, 3, 4}));
    // The no-break space and the em space are trimmed like the plain space and the tab. That
    // leaves an empty query, which matches everything.
    EXPECT_EQ(ids(QStringLiteral(" \t\u00a0\u2003")), (Ids{1, 2, 3, 4}));
    EXPECT_EQ(ids(QStringLiteral("  ann\t")), ids(QStringLiteral("ann")));
    EXPECT_EQ(ids(QStringLiteral("ANN")), (Ids{1}));
    // A newline is not trimmed, so it stays part of the query and nothing matches.
    EXPECT_EQ(ids(QStringLiteral("ann\n")), Ids{});
    EXPECT_EQ(ids(QStringLiteral("+1555")), (Ids{1, 2}));       // a participant's handle
    EXPECT_EQ(ids(QStringLiteral("chat1")), (Ids{2, 4}));       // identifiers
    EXPECT_EQ(ids(QStringLiteral("zoe")), Ids{});                // contact names are not searched
    EXPECT_EQ(ids(QStringLiteral("caf\u00e9")), (Ids{3}));        // accents count
    EXPECT_EQ(ids(QStringLiteral("cafe\u0301")), (Ids{3}));       // decomposed equals composed
    // Case is folded but the accent still counts, so this finds "Cafe Lovers" and not the title
    // with the accented letter.
    EXPECT_EQ(ids(QStringLiteral("CAFE")), (Ids{4}));
}

TEST(ConversationSearch, FoldsCaseByTheLocalesRules) {
    // The title starts with the dotted capital I. Turkish rules lower it to a plain "i", so
    // "istanbul" matches; the rules without a locale give an "i" followed by a combining dot.
    const std::vector<core_client::Conversation> all = {conversation(1, "\u0130stanbul", "x", {})};
    QLocale::setDefault(QLocale(QStringLiteral("tr_TR")));
    EXPECT_EQ(filterConversations(all, QStringLiteral("istanbul")).size(), 1u);
    // Put back because the default would otherwise stay Turkish for whatever runs next in this
    // process.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
}

// Releasing the last reference

struct ReleaseProbe {
    // Shared, so that the test can still read the thread after the probe itself is destroyed.
    std::shared_ptr<std::atomic<QThread*>> destroyedOn = std::make_shared<std::atomic<QThread*>>(nullptr);
    bool moved = false;
    ReleaseProbe() = default;
    // Marks the source as moved, so that its destructor records nothing and only the object that
    // ends up holding the value reports its thread. The pointer is copied, not moved, which leaves
    // the source's member usable.
    ReleaseProbe(ReleaseProbe&& other) noexcept : destroyedOn(other.destroyedOn) { other.moved = true; }
    ~ReleaseProbe() {
        if (!moved) *destroyedOn = QThread::currentThread();
    }
};

TEST(SessionRelease, TheLastReferenceDroppedOnTheMainThreadIsReleasedOnAWorker) {
    WorkerPools pools;
    ReleaseProbe probe;
    // Taken before the probe is moved away, as the test's own handle on the record.
    auto destroyedOn = probe.destroyedOn;
    auto shared = shareReleasedOffMainThread(std::move(probe), pools);
    auto copy = shared;
    shared.reset();
    // One reference is left, so nothing may have been destroyed yet.
    EXPECT_EQ(destroyedOn->load(), nullptr);
    copy.reset();
    // The release is only queued when the last reference goes, so the drain has to finish before
    // the thread can be read.
    ASSERT_TRUE(pools.drain(std::chrono::seconds(5)));
    ASSERT_NE(destroyedOn->load(), nullptr);
    EXPECT_NE(destroyedOn->load(), QThread::currentThread());
}

TEST(SessionRelease, APasswordIsOverwrittenWhenWiped) {
    SecretText secret(QStringLiteral("a password long enough to live on the heap"));
    // The address and the size are taken before the wipe, because afterwards reveal() is empty.
    // Reading through the address later relies on wipe() clearing the bytes in place and keeping
    // the buffer.
    const char* bytes = secret.reveal().data();
    const std::size_t size = secret.reveal().size();
    secret.wipe();
    EXPECT_TRUE(secret.reveal().empty());
    for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(bytes[i], '\0');
}

}  // namespace
}  // namespace qv
