/*
 * Checks how the application model lists backups, follows the selection and keeps sessions, using
 * real backup folders copied under a temporary directory. A test puts folders in place or writes
 * remembered paths to the defaults, calls refreshBackups so that the model picks them up, then
 * reads lists, selection, session and pages. The selection is only an identifier looked up in the
 * current lists, so it may name something absent. A session belongs to a backup path and outlives
 * selection changes until it is closed, forgotten or shut down. HOME is changed for the whole
 * process, so these tests cannot share a process with threads that rely on it.
 */
#include "application/app_model.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "core_client/backups.h"
#include "desktop/app_folders.h"
#include "desktop/user_defaults.h"
#include "shared/formatting.h"
#include "testing/fixture_backups.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::FixtureBackups;

// An application model over the real core, with its own folders, defaults
// file and home folder (under which the core finds the system backup folder).
class AppModelTest : public ::testing::Test {
protected:
    // HOME must point into the temporary directory before the model exists, or a refresh could
    // list the real backups of whoever runs the tests. The folders come before restart(), which
    // dereferences them.
    AppModelTest() {
        const char* home = std::getenv("HOME");
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after setenv.
        if (home) savedHome_ = home;
        ::setenv("HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
        folders = std::make_unique<AppFolders>(AppFolders::Bases{dir.path() + "/data", dir.path() + "/cache"});
        restart();
    }
    // The model goes while HOME still names the temporary directory; only then is the old value
    // put back for later tests in the same process.
    ~AppModelTest() override {
        model.reset();
        if (savedHome_) ::setenv("HOME", savedHome_->c_str(), 1);
        else ::unsetenv("HOME");
    }

    // A new model and defaults over the same files, as after a restart.
    void restart() {
        // The old model was built over the old defaults object, so it has to go before the next
        // line destroys that object.
        model.reset();
        defaults = std::make_unique<UserDefaults>(dir.path() + "/defaults.json");
        model = std::make_unique<AppModel>(pools, *folders, *defaults);
    }

    // The three helpers give one path for each way a backup gets listed: under the program's own
    // backup root, under the system's folder below HOME, and in a place that is listed only when
    // its path is remembered under openedKey.
    std::string own(const std::string& name) const { return (folders->backupRoot() + "/" + QString::fromStdString(name)).toStdString(); }
    std::string system(const std::string& name) const {
        return (dir.path() + "/home/Library/Application Support/MobileSync/Backup/").toStdString() + name;
    }
    std::string elsewhere(const std::string& name) const { return (dir.path() + "/picked/").toStdString() + name; }

    // Keeps the list's order, so comparing the result checks the order and the number of entries
    // as well as the paths.
    static std::vector<std::string> paths(const std::vector<core_client::LocalBackup>& backups) {
        std::vector<std::string> result;
        for (const auto& backup : backups) result.push_back(backup.path);
        return result;
    }

    // Members are destroyed in reverse order: the model first, then the defaults, folders and
    // pools it was built over, and the directory with the files last.
    QTemporaryDir dir;
    WorkerPools pools;
    std::unique_ptr<AppFolders> folders;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;

private:
    // Empty when HOME was not set at all, which the destructor restores by unsetting it rather
    // than by setting an empty value.
    std::optional<std::string> savedHome_;
};

TEST_F(AppModelTest, RefreshListsOwnSystemAndOpenedBackupsAndAnIdenticalRefreshNotifiesNobody) {
    // No value before the first refresh, which is different from a list that was read and found
    // empty.
    EXPECT_FALSE(model->finderBackups());
    FixtureBackups::copy(FixtureBackups::get().plain(), own("phone-a"));
    FixtureBackups::copy(FixtureBackups::get().encrypted(), system("phone-b"));
    FixtureBackups::copy(FixtureBackups::get().plain(), elsewhere("phone-c"));
    // Two paths are remembered but only phone-c exists, so the opened list gets one entry while
    // the defaults keep both.
    defaults->setTextList(AppModel::openedKey, {QString::fromStdString(elsewhere("phone-c")),
                                                QString::fromStdString(elsewhere("not-there"))});

    model->refreshBackups();
    EXPECT_EQ(paths(model->appBackups()), std::vector{own("phone-a")});
    ASSERT_TRUE(model->finderBackups());
    EXPECT_EQ(paths(*model->finderBackups()), std::vector{system("phone-b")});
    EXPECT_TRUE(model->finderBackups()->front().encrypted);
    EXPECT_FALSE(model->finderAccessDenied());
    EXPECT_EQ(paths(model->openedBackups()), std::vector{elsewhere("phone-c")});
    // A folder that cannot be described stays remembered.
    EXPECT_EQ(defaults->textList(AppModel::openedKey).size(), 2);

    // The spies are made after the first refresh, so they count only what the second one emits.
    // Going through the meta object covers signals added to AppModel later without a change here;
    // starting at methodOffset leaves out those inherited from QObject.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject& meta = AppModel::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            spies.push_back(std::make_unique<QSignalSpy>(model.get(), meta.method(i)));
    // The list models notify views on their own, so a needless reset or row change there would go
    // unseen by spies on AppModel alone.
    for (auto* list : {model->appBackupsModel(), model->finderBackupsModel(), model->openedBackupsModel()}) {
        spies.push_back(std::make_unique<QSignalSpy>(list, &QAbstractItemModel::dataChanged));
        spies.push_back(std::make_unique<QSignalSpy>(list, &QAbstractItemModel::rowsInserted));
        spies.push_back(std::make_unique<QSignalSpy>(list, &QAbstractItemModel::rowsRemoved));
        spies.push_back(std::make_unique<QSignalSpy>(list, &QAbstractItemModel::modelReset));
    }
    model->refreshBackups();
    for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();
}

TEST_F(AppModelTest, AnOpenedFolderIsRememberedSelectedOnTheNextTurnAndListedAfterARestart) {
    FixtureBackups::copy(FixtureBackups::get().encrypted(), elsewhere("phone"));
    const auto path = elsewhere("phone");
    ASSERT_TRUE(model->addOpenedBackup(QString::fromStdString(path)));
    EXPECT_EQ(paths(model->openedBackups()), std::vector{path});
    // Still empty when the call returns: the selection is made from the event loop, which
    // QTRY_VERIFY runs while it waits.
    EXPECT_FALSE(model->selection());
    QTRY_VERIFY(model->selection().has_value());
    EXPECT_EQ(*model->selection(), SourceID::backup(path));
    ASSERT_NE(model->selectedSession(), nullptr);
    // The copied backup is the encrypted one, so its session asks for a password before anything
    // is opened.
    EXPECT_EQ(model->selectedSession()->stateKind(), SessionModel::State::NeedsPassword);

    // Opening it again adds nothing and still selects it.
    model->setSelection(std::nullopt);
    ASSERT_TRUE(model->addOpenedBackup(QString::fromStdString(path)));
    EXPECT_EQ(defaults->textList(AppModel::openedKey), QStringList{QString::fromStdString(path)});
    QTRY_VERIFY(model->selection().has_value());

    restart();
    // The path is already in the defaults file, but a new model lists nothing until it is
    // refreshed.
    EXPECT_TRUE(model->openedBackups().empty());
    model->refreshBackups();
    EXPECT_EQ(paths(model->openedBackups()), std::vector{path});
}

TEST_F(AppModelTest, AFolderThatIsNotABackupIsRefusedWithTheErrorsUserTextAndChangesNothing) {
    const QString empty = dir.path() + "/empty";
    fs::create_directories(empty.toStdString());
    // A selection to lose: the refused folder must leave this one in place, even though it is not
    // a listed backup itself.
    model->selectBackup(QStringLiteral("/somewhere"));
    QSignalSpy opened(model.get(), &AppModel::openedBackupsChanged);

    const auto refused = model->addOpenedBackup(empty);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(isCase(refused.error(), core_client::CoreError::Case::NotFound));
    // The alert is the asking window's: the signal names it.
    QSignalSpy alerted(model.get(), &AppModel::notABackup);
    QObject asker;
    // The same refusal through the call that takes a URL and an asking window. It returns the text
    // it also sends with the signal, and both must match the error from addOpenedBackup.
    const QString text = model->openBackupFolder(QUrl::fromLocalFile(empty), &asker);
    EXPECT_EQ(text, userMessage(refused.error()));
    ASSERT_EQ(alerted.count(), 1);
    EXPECT_EQ(alerted.at(0).at(0).toString(), text);
    EXPECT_EQ(alerted.at(0).at(1).value<QObject*>(), &asker);
    EXPECT_EQ(text, QString::fromStdString(std::get<core_client::CoreError>(refused.error()).message()));
    EXPECT_FALSE(text.isEmpty());

    // A successful open selects on a later turn, so the event loop has to run before an unchanged
    // selection proves anything.
    QTest::qWait(20);
    EXPECT_TRUE(defaults->textList(AppModel::openedKey).isEmpty());
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(model->selection(), SourceID::backup("/somewhere"));
}

TEST_F(AppModelTest, ForgettingAFolderRemovesEveryEntryClosesItsSessionAndKeepsTheSelection) {
    FixtureBackups::copy(FixtureBackups::get().plain(), elsewhere("phone"));
    const QString path = QString::fromStdString(elsewhere("phone"));
    // The path stands twice with another between: removing only the first match would leave
    // {/other, path} instead of {/other}.
    defaults->setTextList(AppModel::openedKey, {path, QStringLiteral("/other"), path});
    model->refreshBackups();
    model->selectBackup(path);
    SessionModel* session = model->selectedSession();
    ASSERT_NE(session, nullptr);
    QSignalSpy sessions(model.get(), &AppModel::sessionsChanged);

    model->forgetOpenedBackup(path);
    EXPECT_EQ(defaults->textList(AppModel::openedKey), QStringList{QStringLiteral("/other")});
    EXPECT_TRUE(model->openedBackups().empty());
    EXPECT_EQ(model->sessionCount(), 0u);
    EXPECT_GE(sessions.count(), 1);
    // The identifier stays selected but no list contains it any more, so the lookups for the
    // backup and its session come back empty.
    EXPECT_EQ(model->selection(), SourceID::backup(path.toStdString()));
    EXPECT_FALSE(model->selectedBackupFound());
    EXPECT_EQ(model->selectedSession(), nullptr);
}

TEST_F(AppModelTest, LookupsPreferOwnBackupsAndSessionsAreCachedUntilClosed) {
    FixtureBackups::copy(FixtureBackups::get().plain(), own("phone"));
    // The same folder is now both an own and an opened backup, giving two entries with one path.
    defaults->setTextList(AppModel::openedKey, {QString::fromStdString(own("phone"))});
    model->refreshBackups();
    ASSERT_EQ(model->appBackups().size(), 1u);
    ASSERT_EQ(model->openedBackups().size(), 1u);
    EXPECT_EQ(model->backup(own("phone")), model->appBackups().front());
    // Paths are compared as text, so a trailing slash is enough to miss.
    EXPECT_FALSE(model->backup(own("phone") + "/"));
    const auto udid = model->appBackups().front().udid;
    EXPECT_EQ(model->latestAppBackup(udid), model->appBackups().front());
    EXPECT_FALSE(model->latestAppBackup("nobody"));

    SessionModel& first = model->session(model->appBackups().front());
    // Sessions are found by path, so the entry from the other list gives the same object rather
    // than a second session on the same folder.
    EXPECT_EQ(&model->session(model->openedBackups().front()), &first);
    QSignalSpy sessions(model.get(), &AppModel::sessionsChanged);
    model->closeSession("/never-opened");
    // Closing a path without a session still notifies, so a listener cannot take the signal as
    // proof that a session went away.
    EXPECT_EQ(sessions.count(), 1);
    model->closeSession(own("phone"));
    EXPECT_EQ(model->sessionCount(), 0u);
    SessionModel& second = model->session(model->appBackups().front());
    // The count going from 0 back to 1 shows that a session was made anew. Addresses are not
    // compared, since a new object may reuse the old one's. The reference first must not be used
    // after the close.
    EXPECT_EQ(model->sessionCount(), 1u);
    EXPECT_EQ(second.stateKind(), SessionModel::State::Closed);
}

TEST_F(AppModelTest, SelectingABackupGivesItsSessionWhichOpensOverTheCore) {
    FixtureBackups::copy(FixtureBackups::get().plain(), own("phone"));
    model->refreshBackups();
    QSignalSpy selected(model.get(), &AppModel::selectedChanged);
    model->selectBackup(QString::fromStdString(own("phone")));
    EXPECT_EQ(selected.count(), 1);
    ASSERT_TRUE(model->selectedBackupFound());
    SessionModel* session = model->selectedSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->stateKind(), SessionModel::State::Closed);
    EXPECT_TRUE(model->appBackupsModel()->data(model->appBackupsModel()->index(0), BackupListModel::IsSelectedRole).toBool());

    session->openWithoutPassword();
    // Opening finishes later through the event loop, so the state is polled instead of read once.
    QTRY_COMPARE(session->stateKind(), SessionModel::State::Open);
    // Another selection and back: the same session, still open.
    model->selectDevice(QStringLiteral("udid"));
    EXPECT_EQ(model->selectedSession(), nullptr);
    EXPECT_FALSE(model->selectedDeviceFound());
    model->selectBackup(QString::fromStdString(own("phone")));
    EXPECT_EQ(model->selectedSession(), session);
    EXPECT_EQ(session->stateKind(), SessionModel::State::Open);

    // Shutdown drops the sessions although the backup is still selected.
    model->shutdown();
    EXPECT_EQ(model->selectedSession(), nullptr);
    EXPECT_EQ(model->sessionCount(), 0u);
}

// The two columns' pages follow the selection, a phone's backup job and the
// selected session, each change notified.
TEST_F(AppModelTest, TheColumnsPagesFollowSelectionJobsAndTheSession) {
    QSignalSpy pages(model.get(), &AppModel::pagesChanged);
    // Reads both pages anew at each call, so a pair never mixes an old page with a new one.
    const auto shown = [&] { return std::pair{model->contentPage(), model->detailPage()}; };
    using Pages = std::pair<ContentPage::Page, DetailPage::Page>;
    EXPECT_EQ(shown(), Pages(ContentPage::Connect, DetailPage::Welcome));

    model->setDevices({{"d1", core_client::Transport::usb, true, {}}});
    model->selectDevice(QStringLiteral("d1"));
    EXPECT_EQ(shown(), Pages(ContentPage::Device, DetailPage::Welcome));
    // The selection still names d1, now missing from the devices, which gives Disconnected rather
    // than a return to Connect.
    model->setDevices({});
    EXPECT_EQ(shown(), Pages(ContentPage::Disconnected, DetailPage::Welcome));
    model->selectBackup(QStringLiteral("/gone"));
    EXPECT_EQ(shown(), Pages(ContentPage::NotFound, DetailPage::Welcome));
    // Three changes: Connect to Device, Device to Disconnected, Disconnected to NotFound. Setting
    // the devices before one was selected changed no page and so notified nobody.
    EXPECT_EQ(pages.count(), 3);

    FixtureBackups::copy(FixtureBackups::get().plain(), own("PHONE"));
    model->refreshBackups();
    // The job's key equals the backup folder's name, which ties the job to the selected backup:
    // while it runs, Busy hides the backup. A failed job no longer does, and the backup's page
    // returns.
    model->putBackupJob("PHONE", BackupJobRunning{12, 0, 0});
    model->selectBackup(QString::fromStdString(own("PHONE")));
    EXPECT_EQ(shown(), Pages(ContentPage::Busy, DetailPage::Welcome));
    model->putBackupJob("PHONE", BackupJobFailed{"The iPhone was disconnected.", false});
    EXPECT_EQ(shown(), Pages(ContentPage::Backup, DetailPage::Blank));

    SessionModel* session = model->selectedSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(model->shownSession(), session);
    EXPECT_EQ(model->shownThread(), nullptr);
    session->openWithoutPassword();
    // The first conversation is chosen on its own once the backup is open.
    QTRY_COMPARE(model->detailPage(), DetailPage::Thread);
    EXPECT_EQ(model->shownThread(), session->thread());
    // The id 0 leaves no conversation chosen, so the open backup shows Choose and no thread.
    session->selectConversationIdText(QStringLiteral("0"));
    EXPECT_EQ(shown(), Pages(ContentPage::Backup, DetailPage::Choose));
    EXPECT_EQ(model->shownThread(), nullptr);
    model->clearSelection();
    EXPECT_EQ(shown(), Pages(ContentPage::Connect, DetailPage::Welcome));
    EXPECT_EQ(model->shownSession(), nullptr);
    model->selectBackup(QString::fromStdString(own("PHONE")));
    // The session was kept while nothing was selected, along with its cleared conversation. The
    // automatic first choice is not repeated, or this would be Thread.
    EXPECT_EQ(shown(), Pages(ContentPage::Backup, DetailPage::Choose));

    // Closed under the selection: a fresh session that is not open yet.
    model->closeSession(own("PHONE"));
    // Blank instead of Choose shows that the open session was replaced, not reused.
    EXPECT_EQ(shown(), Pages(ContentPage::Backup, DetailPage::Blank));
}

// The sidebar's order and the arrow keys over it.
TEST_F(AppModelTest, ArrowKeysMoveThroughDevicesThenOwnOpenedAndSystemBackups) {
    // With nothing to move through, the call returns false and selects nothing.
    EXPECT_FALSE(model->moveSelection(1));
    EXPECT_FALSE(model->selection());

    FixtureBackups::copy(FixtureBackups::get().plain(), own("a"));
    FixtureBackups::copy(FixtureBackups::get().plain(), elsewhere("b"));
    FixtureBackups::copy(FixtureBackups::get().plain(), system("c"));
    defaults->setTextList(AppModel::openedKey, {QString::fromStdString(elsewhere("b"))});
    model->refreshBackups();
    model->setDevices({{"d1", core_client::Transport::usb, true, {}}, {"d2", core_client::Transport::network, false, {}}});
    const std::vector<SourceID> order = {SourceID::device("d1"), SourceID::device("d2"), SourceID::backup(own("a")),
                                         SourceID::backup(elsewhere("b")), SourceID::backup(system("c"))};
    EXPECT_EQ(model->sidebarOrder(), order);

    struct Case {
        std::optional<SourceID> from;
        int step;
        SourceID to;
    };
    const std::vector<Case> cases = {
        {std::nullopt, -1, order[0]},                       // nothing selected: the first, either way
        {std::nullopt, 1, order[0]},
        {SourceID::backup("/not/listed"), 1, order[0]},     // not in the order: the first
        {SourceID::device("gone"), -1, order[0]},
        {order[0], -1, order[0]},                           // stays at the ends
        {order[4], 1, order[4]},
        {order[1], 1, order[2]},                            // last device to first own backup
        {order[2], -1, order[1]},
        {order[3], 1, order[4]},                            // last of "Backups" to the system's
    };
    for (const auto& c : cases) {
        model->setSelection(c.from);
        // True even when the selection stays where it is at either end: the result tells that
        // there was something to select, not that it changed.
        EXPECT_TRUE(model->moveSelection(c.step));
        EXPECT_EQ(model->selection(), c.to) << (c.from ? c.from->value : "none") << " " << c.step;
    }

    // The same folder in two lists: counted from the first.
    defaults->setTextList(AppModel::openedKey, {QString::fromStdString(elsewhere("b")), QString::fromStdString(own("a"))});
    model->refreshBackups();
    model->setSelection(SourceID::backup(own("a")));
    EXPECT_TRUE(model->moveSelection(1));
    // The folder a now comes both before and after b. Counted from its first place, one step down
    // gives b; counted from its second, it would give the system's c.
    EXPECT_EQ(model->selection(), SourceID::backup(elsewhere("b")));
}

}  // namespace
}  // namespace qv
