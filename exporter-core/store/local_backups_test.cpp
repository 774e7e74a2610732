/*
 * Checks the listing, the description and the default location of backups against real folders and
 * environment variables. make_backup writes a small backup through the fixture builder, and names
 * reduces a scan to folder names so that its order can be compared. EnvVar changes the process
 * environment for one block, so each case of the default root starts from known values and leaves
 * none behind.
 */
#include "store/local_backups.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures/backup_fixture.h"
#include "fixtures/expect_error.h"
#include "fixtures/temp_dir.h"

namespace fs = std::filesystem;
using error::Kind;
using fixtures::fails_with;

namespace {

// The device is named after the folder. The date is in microseconds, and nullopt makes an undated
// backup.
void make_backup(const fs::path& dir, std::optional<std::int64_t> date_us, bool encrypted = false) {
    fixtures::BackupBuilder builder(dir);
    builder.device({.device_name = dir.filename().string(), .backup_date_us = date_us});
    if (encrypted)
        builder.encrypted("pw", 1);
    builder.write();
}

std::vector<std::string> names(const std::vector<local_backups::LocalBackup>& backups) {
    std::vector<std::string> out;
    for (const auto& backup : backups)
        out.push_back(backup.path.filename().string());
    return out;
}

// Sets or clears an environment variable for the scope.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer that getenv returned.
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A variable that was unset is unset again rather than set to an empty text, since
    // default_system_root treats the two differently.
    ~EnvVar() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Kept as a pointer, not copied, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace

TEST(LocalBackups, ScanListsNewestFirstAndUndatedLast) {
    fixtures::TempDir tmp("scan");
    const fs::path root = tmp / "Backup";
    make_backup(root / "b2024", 1704067200000000);
    make_backup(root / "undated-1", std::nullopt);
    make_backup(root / "b2025", 1735689600000000, true);
    make_backup(root / "undated-2", std::nullopt);
    make_backup(root / "also-2025", 1735689600000000);

    // Not backups, or not describable: left out.
    fs::create_directories(root / "empty-folder");
    std::ofstream(root / "plain-file") << "x";
    // A folder of that name is not a regular file, so this one is passed over before describe is
    // called.
    fs::create_directories(root / "manifest-is-folder" / "Manifest.plist");
    fs::create_directories(root / "malformed");
    std::ofstream(root / "malformed" / "Manifest.plist") << "<plist>broken";
    // A symbolic link to a Manifest.plist is never read.
    fs::create_directories(root / "linked");
    // The link leads to a regular file, so the check for a manifest passes and it is the reading
    // that refuses it.
    fs::create_symlink(root / "b2024" / "Manifest.plist", root / "linked" / "Manifest.plist");

    // Equal dates and undated backups keep the listing order.
    std::vector<std::string> listed;
    // The order of a directory listing is unspecified, so the expected order of ties is taken from
    // a listing made here, after the last entry was created.
    for (const auto& entry : fs::directory_iterator(root))
        listed.push_back(entry.path().filename().string());
    auto listing_order = [&](std::vector<std::string> group) {
        // Sorts by each name's place in the listing: with "also-2025" listed before "b2025", the
        // group comes out in that order whatever order it was given in.
        std::ranges::sort(group, {}, [&](const std::string& name) { return std::ranges::find(listed, name) - listed.begin(); });
        return group;
    };
    std::vector<std::string> expected = listing_order({"b2025", "also-2025"});
    expected.push_back("b2024");
    for (auto& name : listing_order({"undated-1", "undated-2"}))
        expected.push_back(name);

    auto backups = local_backups::scan(root).value();
    EXPECT_EQ(names(backups), expected);
    for (const auto& backup : backups) {
        EXPECT_EQ(backup.path, root / backup.path.filename());
        EXPECT_EQ(backup.encrypted, backup.path.filename() == "b2025");
    }
    // The fixture's 1735689600000000 microseconds are 1735689600000 milliseconds. Both backups of
    // 2025 have this date, so it holds whichever is listed first.
    EXPECT_EQ(backups.front().info.backup_date_ms, 1735689600000);

    // scan leaves this folder out silently, while describe reports why it cannot be read.
    EXPECT_TRUE(fails_with(local_backups::describe(root / "malformed"), Kind::Format));
    EXPECT_TRUE(local_backups::scan(tmp / "missing").value().empty());
}

TEST(LocalBackups, UnreadableRoot) {
    // Root may list a folder without any permissions, so the expected error would not come.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";
    fixtures::TempDir tmp("scan");
    fs::create_directories(tmp / "locked");
    fs::permissions(tmp / "locked", fs::perms::none);
    EXPECT_TRUE(fails_with(local_backups::scan(tmp / "locked"), Kind::PermissionDenied));
}

TEST(LocalBackups, Describe) {
    fixtures::TempDir tmp("describe");
    fixtures::BackupBuilder builder(tmp / "backup");
    // The text "YES" is not a boolean and so does not count as encrypted. Without "Lockdown" the
    // device name is empty, while the date is still found.
    builder.manifest_entry("IsEncrypted", property_list::Plist(plist_new_string("YES")))
        .remove_manifest_entry("Lockdown");
    builder.write();
    auto described = local_backups::describe(tmp / "backup").value();
    EXPECT_FALSE(described.encrypted);
    EXPECT_EQ(described.info.device_name, "");
    EXPECT_TRUE(described.info.backup_date_ms);

    // The path is shown as given, trailing "/" and undecodable bytes included.
    const std::string given = (tmp / "not\xFF" "a backup").string() + "/";
    fs::create_directories(given);
    // The byte FF is shown as EF BF BD, the UTF-8 form of the replacement character. The literals
    // are split before "a" because a hex escape would otherwise take that letter as a further
    // digit.
    EXPECT_TRUE(fails_with(local_backups::describe(given), Kind::NotFound,
                           (tmp / "not\xEF\xBF\xBD" "a backup").string() + "/ is not an iPhone backup (no Manifest.plist)"));
}

TEST(LocalBackups, DefaultSystemRoot) {
    {
        EnvVar home("HOME", "/Users/ann"), profile("USERPROFILE", "/elsewhere");
        EXPECT_EQ(local_backups::default_system_root(), fs::path("/Users/ann/Library/Application Support/MobileSync/Backup"));
    }
    {
        // An empty HOME wins over USERPROFILE and leaves the path relative.
        EnvVar home("HOME", ""), profile("USERPROFILE", "/elsewhere");
        EXPECT_EQ(local_backups::default_system_root(), fs::path("Library/Application Support/MobileSync/Backup"));
    }
    {
        // The trailing "/" is not doubled when the paths are joined.
        EnvVar home("HOME", nullptr), profile("USERPROFILE", "C:/Users/ann/");
        EXPECT_EQ(local_backups::default_system_root(),
                  fs::path("C:/Users/ann/Library/Application Support/MobileSync/Backup"));
    }
    {
        EnvVar home("HOME", nullptr), profile("USERPROFILE", nullptr);
        EXPECT_EQ(local_backups::default_system_root(), std::nullopt);
    }
}
