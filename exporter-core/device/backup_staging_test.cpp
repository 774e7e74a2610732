/*
 * Tests the staging steps alone, without a phone, on a real folder in the temporary directory.
 * Each test prepares a staging folder, then checks what it holds, what replacing or discarding
 * leaves behind, or how an interrupted run is repaired. Trees are compared by names and contents,
 * inode numbers tell a link from a copy.
 */
#include "device/backup_staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "fixtures/folder_tree.h"

namespace device {
namespace {

namespace fs = std::filesystem;
using test_support::tree;

ino_t inode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

class BackupStagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("qv-staging-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "UDID" / "ab");
        std::ofstream(root / "UDID" / "Manifest.plist") << "manifest";
        std::ofstream(root / "UDID" / "ab" / "abcdef") << "a file";
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path staged() const { return staging_root(root) / "UDID"; }

    fs::path root;
};

TEST_F(BackupStagingTest, TheStagingFolderStartsAsLinksToThePreviousBackupAndReplacesIt) {
    const auto previous = tree(root / "UDID");
    // What an interrupted run left is cleared first.
    fs::create_directories(staged() / "stale");
    ASSERT_TRUE(prepare_staging(root, "UDID"));
    EXPECT_EQ(tree(staged()), previous);
    // Equal inode numbers prove a hard link, which equal contents alone would not.
    EXPECT_EQ(inode(staged() / "ab" / "abcdef"), inode(root / "UDID" / "ab" / "abcdef"));

    // This drops only the staged name; the previous backup's link still holds the file.
    fs::remove(staged() / "Manifest.plist");
    std::ofstream(staged() / "new") << "new";
    ASSERT_TRUE(replace_with_staging(root, "UDID"));
    EXPECT_EQ(tree(root / "UDID"), (std::map<std::string, std::string>{
                                       {"ab", "dir"}, {"ab/abcdef", "a file"}, {"new", "new"}}));
    EXPECT_TRUE(tree(staging_root(root)).empty());
}

TEST_F(BackupStagingTest, AFirstBackupStartsEmptyAndADiscardedOneLeavesNothing) {
    ASSERT_TRUE(prepare_staging(root, "FIRST"));
    EXPECT_TRUE(fs::is_directory(staging_root(root) / "FIRST"));
    EXPECT_TRUE(tree(staging_root(root) / "FIRST").empty());
    std::ofstream(staging_root(root) / "FIRST" / "partial") << "partial";
    discard_staging(root, "FIRST");
    EXPECT_FALSE(fs::exists(staging_root(root) / "FIRST"));
    EXPECT_FALSE(fs::exists(root / "FIRST"));

    ASSERT_TRUE(prepare_staging(root, "FIRST"));
    // With no root/FIRST to swap with, the exchange fails with ENOENT and a plain rename puts the
    // folder in place.
    ASSERT_TRUE(replace_with_staging(root, "FIRST"));
    EXPECT_TRUE(fs::is_directory(root / "FIRST"));
}

TEST_F(BackupStagingTest, APreviousBackupLeftAsideByAStoppedRunIsPutBack) {
    const auto previous = tree(root / "UDID");
    fs::create_directories(staging_root(root));
    // Recreates a stop between the two renames: the backup is set aside and root/UDID is missing.
    fs::rename(root / "UDID", staging_root(root) / "UDID.previous");
    ASSERT_TRUE(prepare_staging(root, "UDID"));
    EXPECT_EQ(tree(root / "UDID"), previous);
    EXPECT_EQ(tree(staged()), previous);
    EXPECT_FALSE(fs::exists(staging_root(root) / "UDID.previous"));
}

}  // namespace
}  // namespace device
