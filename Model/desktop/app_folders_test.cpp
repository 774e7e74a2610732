/*
 * Runs AppFolders against a temporary home directory and checks on disk what its calls leave
 * behind: folder names, the single wipe, who holds the lock, mode 0700 and untouched link targets.
 * Several AppFolders objects over the same bases play several running instances, since each has
 * its own lock and once flags. Files and links meant to be wiped at start are planted before the
 * first workRoot() call, because only that call wipes.
 */
#include "desktop/app_folders.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

class AppFoldersTest : public ::testing::Test {
protected:
    // Both bases lie inside the temporary directory, so the wipes never reach the real data and
    // cache folders.
    AppFolders::Bases bases() const { return {home.path() + "/data", home.path() + "/cache"}; }
    QString work() const { return home.path() + "/cache/Dellmorrow/work"; }

    // Returns void because ASSERT_TRUE needs it; a failed assertion leaves only this helper, not
    // the calling test.
    static void makeFile(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // lstat reports on a link itself rather than its target. A failed call is recorded and yields
    // mode 0 from the zeroed struct.
    static mode_t modeOf(const QString& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_mode;
    }
    // With lstat, a symbolic link to a directory fails the S_ISDIR check. The mask 07777 also
    // takes in the setuid, setgid and sticky bits, so none of them may be set.
    static void expectPrivateDirectory(const QString& path) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }

    // Each test gets a new fixture and so an empty home, which is removed again with the fixture.
    QTemporaryDir home;
};

TEST_F(AppFoldersTest, FolderNamesAndBackupRootLeftForTheBackupToCreate) {
    AppFolders folders(bases());
    EXPECT_EQ(folders.appSupport(), home.path() + "/data/Dellmorrow");
    EXPECT_EQ(folders.backupRoot(), home.path() + "/data/Dellmorrow/Backups");
    EXPECT_TRUE(QFileInfo(home.path() + "/data/Dellmorrow").isDir());
    // backupRoot() creates only its parent, through appSupport(), and appends the name.
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/data/Dellmorrow/Backups"));
    EXPECT_EQ(folders.workRoot(), work());
    // The lock file is a sibling of the work folder, so wiping that folder leaves the lock in
    // place.
    EXPECT_EQ(folders.lockPath(), home.path() + "/cache/Dellmorrow/work.lock");
}

TEST_F(AppFoldersTest, WorkRootIsWipedOnceAndEndsPrivateUnderAWideUmask) {
    // A umask of 022 cuts 0777 down to 0755 but leaves 0700 whole, so the folder is private only
    // if that mode is asked for.
    const mode_t previous = ::umask(022);
    makeFile(work() + "/session-left-by-last-run/sms.db");
    ASSERT_EQ(::chmod(QFile::encodeName(work()).constData(), 0755), 0);

    AppFolders folders(bases());
    folders.workRoot();
    EXPECT_FALSE(QFileInfo::exists(work() + "/session-left-by-last-run"));
    expectPrivateDirectory(work());

    // The second workRoot() call skips the once block, so a session unpacked in between survives.
    makeFile(work() + "/session-of-this-run/sms.db");
    folders.workRoot();
    EXPECT_TRUE(QFileInfo::exists(work() + "/session-of-this-run/sms.db"));
    ::umask(previous);
}

TEST_F(AppFoldersTest, OnlyTheLockHolderWipes) {
    AppFolders first(bases());
    ASSERT_TRUE(first.claimWorkRoot());
    EXPECT_TRUE(first.claimWorkRoot());
    first.workRoot();
    makeFile(work() + "/session-of-the-first/sms.db");
    // Widened again so that the check below proves the second object restored the mode itself.
    ASSERT_EQ(::chmod(QFile::encodeName(work()).constData(), 0755), 0);

    {
        AppFolders second(bases());
        EXPECT_FALSE(second.claimWorkRoot());
        EXPECT_EQ(second.workRoot(), work());
        EXPECT_FALSE(second.holdsWorkRoot());
        EXPECT_TRUE(QFileInfo::exists(work() + "/session-of-the-first/sms.db"));
        // Even without wiping, the folder is made private again.
        expectPrivateDirectory(work());
    }

    // The first instance still holds the lock after the second went away.
    AppFolders third(bases());
    EXPECT_FALSE(third.claimWorkRoot());
}

TEST_F(AppFoldersTest, TheLockIsFreeAgainWhenItsHolderEnds) {
    { AppFolders first(bases()); ASSERT_TRUE(first.claimWorkRoot()); }
    AppFolders next(bases());
    // Destroying the first object destroyed its QLockFile, which releases the lock.
    EXPECT_TRUE(next.claimWorkRoot());
}

TEST_F(AppFoldersTest, ALockLeftByACrashedRunIsTakenOverAndTheRootWiped) {
    makeFile(work() + "/session-of-the-crashed-run/sms.db");
    QFile lock(home.path() + "/cache/Dellmorrow/work.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // A process id above the kernel's limit: no such process runs.
    lock.write("2147483000\nquorvance\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    // Closing flushes the text, so the lock attempt below reads a complete file.
    lock.close();

    AppFolders folders(bases());
    // No claimWorkRoot() beforehand: the first workRoot() takes the lock itself.
    folders.workRoot();
    EXPECT_TRUE(folders.holdsWorkRoot());
    EXPECT_FALSE(QFileInfo::exists(work() + "/session-of-the-crashed-run"));
}

TEST_F(AppFoldersTest, ASymlinkedWorkRootIsUnlinkedNotFollowed) {
    const QString target = home.path() + "/elsewhere";
    makeFile(target + "/precious.txt");
    QDir().mkpath(home.path() + "/cache/Dellmorrow");
    ASSERT_TRUE(QFile::link(target, work()));
    // Taken before workRoot(), to show that no chmod went through the link.
    const mode_t targetMode = modeOf(target);

    AppFolders folders(bases());
    folders.workRoot();
    EXPECT_TRUE(QFileInfo::exists(target + "/precious.txt"));
    EXPECT_EQ(modeOf(target), targetMode);
    expectPrivateDirectory(work());
}

TEST_F(AppFoldersTest, EmptyingAtTheEndRemovesEverythingInsideButLinkTargets) {
    const QString target = home.path() + "/elsewhere";
    makeFile(target + "/precious.txt");

    AppFolders first(bases());
    ASSERT_TRUE(first.claimWorkRoot());
    first.workRoot();
    makeFile(work() + "/session-a/attachments/1/photo.jpg");
    makeFile(work() + "/session-b/sms.db");
    ASSERT_TRUE(QFile::link(target, work() + "/session-c"));

    // Another instance never empties what is not its own.
    AppFolders second(bases());
    // The second object never claimed the lock, so the call returns before it looks at the folder.
    EXPECT_FALSE(second.emptyWorkRoot());
    EXPECT_TRUE(QFileInfo::exists(work() + "/session-b/sms.db"));

    EXPECT_TRUE(first.emptyWorkRoot());
    // Hidden and System are needed to count dot files and broken links too.
    EXPECT_TRUE(QDir(work()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty());
    expectPrivateDirectory(work());
    EXPECT_TRUE(QFileInfo::exists(target + "/precious.txt"));
    // Nothing there: nothing to do.
    ASSERT_TRUE(QDir(work()).removeRecursively());
    // A missing folder counts as emptied; other errors on opening it would give false.
    EXPECT_TRUE(first.emptyWorkRoot());
}

}  // namespace
}  // namespace qv
