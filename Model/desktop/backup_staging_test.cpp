/*
 * Lays out backup roots with staging folders, links and half-finished swaps in a temporary
 * directory, then checks what contains() answers and what clearLeftovers() leaves on disk. Short
 * texts in the manifest files tell which copy survived.
 */
#include "desktop/backup_staging.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is closed and written out when the statement ends.
void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

// A missing file reads as an empty string, so comparing with a non-empty text also proves that the
// file exists.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BackupStaging : public ::testing::Test {
protected:
    fs::path base() const { return fs::path(dir.path().toStdString()); }
    fs::path root() const { return base() / "Backups"; }
    std::string rootText() const { return root().string(); }

    QTemporaryDir dir;
};

TEST_F(BackupStaging, EverySpellingOfAPathIntoTheStagingFolderIsInsideIt) {
    const fs::path staged = root() / ".staging" / "UDID";
    write(staged / "Manifest.plist", "staged");
    write(root() / "UDID" / "Manifest.plist", "last good");
    fs::create_directories(base() / "links");
    // One link leads straight to a staged backup, the other to the whole root, so the staging
    // folder is reached from below and from above.
    fs::create_directory_symlink(staged, base() / "links" / "staged");
    fs::create_directory_symlink(root(), base() / "links" / "backups");

    // Among the false cases, ".staging/.." resolves to the root itself, and the path under
    // "elsewhere" has matching names but no folder on disk with the same inode.
    const std::pair<std::string, bool> cases[] = {
        {staged.string(), true},
        {staged.string() + "/", true},
        {staged.string() + "//", true},
        {(root() / ".staging").string(), true},
        {(root() / ".staging" / "UDID.previous").string(), true},  // not there: still inside
        {(root() / "UDID" / ".." / ".staging" / "UDID").string(), true},
        {(base() / "links" / "staged").string(), true},
        {(base() / "links" / "staged" / "").string(), true},
        {(base() / "links" / "backups" / ".staging" / "UDID").string(), true},
        {(root() / "UDID").string(), false},
        {(root() / ".staging" / "..").string(), false},
        {root().string(), false},
        {(base() / "links").string(), false},
        {(base() / "elsewhere" / ".staging" / "UDID").string(), false},
    };
    for (const auto& [path, inside] : cases) EXPECT_EQ(backup_staging::contains(rootText(), path), inside) << path;

    // Without a staging folder nothing is inside it.
    fs::remove_all(root() / ".staging");
    // The same path was inside a moment ago; now the stat of the staging folder fails, which
    // answers false.
    EXPECT_FALSE(backup_staging::contains(rootText(), staged.string()));
}

TEST_F(BackupStaging, LeftoversGoAndALastGoodBackupStandingAsideComesBack) {
    // A backup cut short while writing; one cut short between the two
    // renames of its swap; one whose swap had finished.
    write(root() / ".staging" / "A" / "Manifest.plist", "partial");
    // The root has no "B", so the copy standing aside is moved there, and the staged "B" is
    // deleted with the folder.
    write(root() / ".staging" / "B.previous" / "Manifest.plist", "B's last good");
    write(root() / ".staging" / "B" / "Manifest.plist", "B's new");
    // "C" is taken in the root, so this older copy stays where it is and is deleted with the
    // staging folder.
    write(root() / ".staging" / "C.previous" / "Manifest.plist", "C's old");
    write(root() / "C" / "Manifest.plist", "C's new");
    // A link standing aside is no backup; its target stays untouched.
    write(base() / "outside" / "keep", "outside");
    fs::create_directory_symlink(base() / "outside", root() / ".staging" / "D.previous");

    backup_staging::clearLeftovers(rootText());
    EXPECT_FALSE(fs::exists(root() / ".staging"));
    EXPECT_EQ(read(root() / "B" / "Manifest.plist"), "B's last good");
    EXPECT_EQ(read(root() / "C" / "Manifest.plist"), "C's new");
    // "A" lacks the suffix, so the partial backup is never moved to the root.
    EXPECT_FALSE(fs::exists(root() / "A"));
    // The link is skipped because lstat does not show a directory, then unlinked with the rest.
    EXPECT_FALSE(fs::exists(root() / "D"));
    EXPECT_EQ(read(base() / "outside" / "keep"), "outside");

    // A link in place of the staging folder is removed, not followed.
    fs::create_directory_symlink(base() / "outside", root() / ".staging");
    backup_staging::clearLeftovers(rootText());
    // symlink_status looks at the link itself, so even a dangling link left behind would fail this
    // check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / ".staging")));
    EXPECT_EQ(read(base() / "outside" / "keep"), "outside");

    // Nothing left: nothing happens.
    backup_staging::clearLeftovers(rootText());
    // With no staging folder the call returns at its first lstat, and the restored backup stays as
    // it was.
    EXPECT_EQ(read(root() / "B" / "Manifest.plist"), "B's last good");
}

}  // namespace
}  // namespace qv
