/*
 * Checks the backup folder against a real directory tree, looking at the disk directly rather than
 * trusting the class's own answers. Each test gets a fresh tree holding the phone's folder, a
 * sibling phone's folder and a directory outside the root, with two symbolic links already leading
 * out of the phone's folder. Ordinary use is tested by doing an operation and then reading back
 * bytes, modes and names. Refusals are tested by the error kind and, where a path could lead
 * elsewhere, by comparing snapshots of the other directories taken before and after.
 */
#include "device/backup_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <sstream>

namespace device {
namespace {

namespace fs = std::filesystem;

// Gives an empty string when the file cannot be opened, so a comparison with non-empty text also
// proves that the file exists.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the content is in the file
// before the function returns.
void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Every entry under `dir`, with its type and content, to show that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> seen;
    // The iterator does not descend into linked directories by default, so a link is recorded as
    // an entry but what it points to is not.
    for (auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string key = fs::relative(entry.path(), dir).string();
        // The link test has to come first: `is_directory` follows links, so a link to a directory
        // would otherwise be recorded as "dir" and its target lost from the comparison.
        if (entry.is_symlink()) seen[key] = "link:" + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) seen[key] = "dir";
        else seen[key] = read_file(entry.path());
    }
    return seen;
}

mode_t mode_of(const fs::path& path) {
    // `lstat` reports on a link itself, not its target. The mask drops the file type bits, so a
    // regular file's 0100600 compares as 0600.
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

class BackupFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests running in parallel from sharing a tree.
        // Removing it first clears what an interrupted run with the same id may have left.
        base = fs::temp_directory_path() / ("qv-folder-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base / "root" / "UDID");
        fs::create_directories(base / "root" / "OTHER");
        fs::create_directories(base / "outside");
        write_file(base / "outside" / "secret", "secret");
        write_file(base / "root" / "OTHER" / "file", "other phone");
        // One link stands for a directory in the middle of a path, the other for a file at its
        // end; both targets really exist, so following either would succeed.
        fs::create_directory_symlink(base / "outside", base / "root" / "UDID" / "dirlink");
        fs::create_symlink(base / "outside" / "secret", base / "root" / "UDID" / "filelink");
    }
    void TearDown() override { fs::remove_all(base); }

    BackupFolder folder() const { return BackupFolder(base / "root", "UDID"); }

    fs::path base;
};

TEST_F(BackupFolderTest, WritesReadsAndManagesItemsInsideTheFolder) {
    BackupFolder f = folder();
    {
        // Neither "Snapshot" nor "ab" exists yet, so this call has to make both, and their modes
        // are checked below.
        auto file = f.create_write("UDID/Snapshot/ab/abcdef");
        ASSERT_TRUE(file.has_value()) << file.error();
        std::string data = "hello";
        ASSERT_TRUE(file->write_all({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
        ASSERT_TRUE(file->commit());
    }
    fs::path written = base / "root" / "UDID" / "Snapshot" / "ab" / "abcdef";
    EXPECT_EQ(read_file(written), "hello");
    EXPECT_EQ(mode_of(written), 0600u);
    EXPECT_EQ(mode_of(base / "root" / "UDID" / "Snapshot"), 0700u);
    EXPECT_EQ(mode_of(base / "root" / "UDID" / "Snapshot" / "ab"), 0700u);

    EXPECT_EQ(f.exists("UDID/Snapshot/ab/abcdef"), true);
    EXPECT_EQ(f.is_dir("UDID/Snapshot/ab"), true);
    EXPECT_EQ(f.is_dir("UDID/Snapshot/ab/abcdef"), false);
    // A missing parent is an answer of false, not an error. The next line shows that "." and
    // doubled slashes are skipped.
    EXPECT_EQ(f.exists("UDID/missing/deeper"), false);
    EXPECT_EQ(f.exists("UDID/./Snapshot//ab"), true);

    ASSERT_TRUE(f.copy("UDID/Snapshot", "UDID/Copy"));
    EXPECT_EQ(read_file(base / "root" / "UDID" / "Copy" / "ab" / "abcdef"), "hello");
    ASSERT_TRUE(f.rename("UDID/Copy/ab/abcdef", "UDID/moved"));
    EXPECT_EQ(read_file(base / "root" / "UDID" / "moved"), "hello");

    auto listing = f.list_dir("UDID");
    ASSERT_TRUE(listing.has_value());
    std::map<std::string, BackupDirEntry::Type> types;
    for (auto& e : *listing) types[e.name] = e.type;
    EXPECT_EQ(types["Snapshot"], BackupDirEntry::Type::Directory);
    EXPECT_EQ(types["moved"], BackupDirEntry::Type::Regular);
    // An entry is typed by what it is itself, so a link to a directory is not listed as a
    // directory.
    EXPECT_EQ(types["dirlink"], BackupDirEntry::Type::Other);

    ASSERT_TRUE(f.remove("UDID/Snapshot"));
    EXPECT_FALSE(fs::exists(base / "root" / "UDID" / "Snapshot"));
    auto gone = f.remove("UDID/Snapshot");
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().kind(), error::Kind::NotFound);
    auto missing = f.open_read("UDID/nothing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), error::Kind::NotFound);
    // A failed query becomes 0 here and so fails the check as well.
    EXPECT_GT(f.free_space().value_or(0), 0u);
}

TEST_F(BackupFolderTest, AFileIsWrittenNewAndTakesItsNameOnlyWhenCommitted) {
    // The item as a hard link to an earlier backup's file, which must never change.
    write_file(base / "earlier", "the earlier backup's bytes");
    // Both names now share one inode, so writing through "item" in place would also change
    // "earlier".
    fs::create_hard_link(base / "earlier", base / "root" / "UDID" / "item");
    const std::string data = "new bytes";
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
    BackupFolder f = folder();
    {
        // Never committed, so leaving this scope must discard the temporary file and leave "item"
        // as it was.
        auto dropped = f.create_write("UDID/item");
        ASSERT_TRUE(dropped.has_value()) << dropped.error();
        ASSERT_TRUE(dropped->write_all(bytes));
    }
    {
        // Copied before the new commit, so "copy" must keep the old bytes even after "item" is
        // replaced.
        auto copied = f.copy("UDID/item", "UDID/copy");
        ASSERT_TRUE(copied);
        auto written = f.create_write("UDID/item");
        ASSERT_TRUE(written.has_value());
        ASSERT_TRUE(written->write_all(bytes));
        EXPECT_EQ(read_file(base / "root" / "UDID" / "item"), "the earlier backup's bytes");
        ASSERT_TRUE(written->commit());
    }
    EXPECT_EQ(read_file(base / "root" / "UDID" / "item"), "new bytes");
    EXPECT_EQ(read_file(base / "root" / "UDID" / "copy"), "the earlier backup's bytes");
    EXPECT_EQ(read_file(base / "earlier"), "the earlier backup's bytes");
    EXPECT_EQ(mode_of(base / "root" / "UDID" / "item"), 0600u);
    // No temporary file is left beside them.
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(base / "root" / "UDID")) names.insert(entry.path().filename().string());
    // The exact set catches a temporary file left by either the dropped or the committed write;
    // the two links come from `SetUp`.
    EXPECT_EQ(names, (std::set<std::string>{"copy", "dirlink", "filelink", "item"}));
}

TEST_F(BackupFolderTest, AFifoInTheFolderIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo((base / "root" / "UDID" / "fifo").c_str(), 0600), 0);
    // A plain blocking open of a FIFO for reading waits until a writer appears, and none ever does
    // here, so such an open would hang the test.
    auto fifo = folder().open_read("UDID/fifo");
    ASSERT_FALSE(fifo.has_value());
    EXPECT_EQ(fifo.error().kind(), error::Kind::Io);
}

TEST_F(BackupFolderTest, TheDeviceFolderIsMadePrivateOnFirstUse) {
    BackupFolder f(base / "root", "NEW");
    ASSERT_TRUE(f.create_dir_all("NEW"));
    EXPECT_EQ(mode_of(base / "root" / "NEW"), 0700u);
    ASSERT_TRUE(create_private_dirs(base / "fresh" / "root"));
    EXPECT_EQ(mode_of(base / "fresh"), 0700u);
    EXPECT_EQ(mode_of(base / "fresh" / "root"), 0700u);
    write_file(base / "plainfile", "x");
    auto on_file = create_private_dirs(base / "plainfile");
    ASSERT_FALSE(on_file.has_value());
    EXPECT_EQ(on_file.error().kind(), error::Kind::Io);
}

TEST_F(BackupFolderTest, PathsThatWouldLeaveTheFolderAreRefusedAndNothingOutsideChanges) {
    auto outside_before = snapshot(base / "outside");
    auto other_before = snapshot(base / "root" / "OTHER");
    BackupFolder f = folder();
    using Op = std::function<Result<void>(const std::string&)>;
    // Brings operations with different results to one signature. A `BackupFile` that was opened is
    // destroyed here without being committed.
    auto as_void = [](auto result) -> Result<void> {
        if (!result) return fail(result.error());
        return {};
    };
    // A successful rename uses up the source, so it is made anew before each call; otherwise a
    // missing source could cause the failure instead of the target path.
    const auto make_source = [&] {
        if (auto file = f.create_write("UDID/source")) (void)file->commit();
    };
    std::map<std::string, Op> operations{
        {"open_read", [&](const std::string& p) { return as_void(f.open_read(p)); }},
        {"create_write", [&](const std::string& p) { return as_void(f.create_write(p)); }},
        {"create_dir_all", [&](const std::string& p) { return f.create_dir_all(p); }},
        {"remove", [&](const std::string& p) { return f.remove(p); }},
        {"rename_from", [&](const std::string& p) { return f.rename(p, "UDID/target"); }},
        {"rename_to", [&](const std::string& p) {
             make_source();
             return f.rename("UDID/source", p);
         }},
        {"copy_from", [&](const std::string& p) { return f.copy(p, "UDID/target"); }},
        {"copy_to", [&](const std::string& p) {
             make_source();
             return f.copy("UDID/source", p);
         }},
        {"list_dir", [&](const std::string& p) { return as_void(f.list_dir(p)); }},
        {"exists", [&](const std::string& p) { return as_void(f.exists(p)); }},
    };
    // Several of these name things that exist, such as "OTHER/file", so a lookup alone would not
    // fail. "UDID/../OTHER/file" starts with the right udid and still leaves its folder. The
    // explicit length 8 keeps the NUL and the "b" after it; without it the string would end at the
    // acceptable "UDID/a".
    const std::vector<std::string> hostile{
        "",
        "/etc/passwd",
        (base / "outside" / "secret").string(),
        "..",
        "../outside/secret",
        "UDID/../OTHER/file",
        "UDID/../../outside/secret",
        "OTHER/file",
        "OTHER",
        "udid/lowercase",
        "UDID/dirlink/secret",
        "UDID/dirlink/new/deeper",
        std::string("UDID/a\0b", 8),
    };
    for (const auto& [name, op] : operations) {
        for (const auto& path : hostile) {
            auto result = op(path);
            ASSERT_FALSE(result.has_value()) << name << " " << path;
            // The kind matters: `NotFound` would mean that the path was looked up, while `Device`
            // means it was refused.
            EXPECT_EQ(result.error().kind(), error::Kind::Device) << name << " " << path << ": " << result.error();
        }
    }
    // A link as the last component is never followed for reading, writing,
    // listing or copying.
    for (const std::string name : {"open_read", "create_write", "list_dir", "copy_from"}) {
        // These names must match keys of the table: `operator[]` would add an empty function for
        // an unknown one, and calling it throws.
        auto result = operations[name]("UDID/filelink");
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_EQ(result.error().kind(), error::Kind::Device) << name;
        result = operations[name]("UDID/dirlink");
        ASSERT_FALSE(result.has_value()) << name;
    }
    // Removing or replacing the phone's folder as a whole is not the phone's to do.
    for (const std::string name : {"remove", "rename_from", "rename_to", "create_write", "copy_to"}) {
        // Listing the bare udid is allowed, as the first test does, so `list_dir` is not among
        // these.
        auto result = operations[name]("UDID");
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_EQ(result.error().kind(), error::Kind::Device) << name;
    }
    // Removing a link removes the link only.
    ASSERT_TRUE(f.remove("UDID/dirlink"));
    // Compared only after every operation above has run, so this covers the refused paths as well
    // as the removed link.
    EXPECT_EQ(snapshot(base / "outside"), outside_before);
    EXPECT_EQ(snapshot(base / "root" / "OTHER"), other_before);
    EXPECT_TRUE(fs::exists(base / "root" / "UDID"));
}

TEST_F(BackupFolderTest, ADeviceFolderThatIsALinkIsRefused) {
    fs::create_directory_symlink(base / "outside", base / "root" / "LINKED");
    BackupFolder f(base / "root", "LINKED");
    auto before = snapshot(base / "outside");
    // The path has the right first component, so the refusal can only come from that component
    // being a link.
    auto write = f.create_write("LINKED/x");
    ASSERT_FALSE(write.has_value());
    EXPECT_EQ(write.error().kind(), error::Kind::Device);
    auto list = f.list_dir("LINKED");
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().kind(), error::Kind::Device);
    EXPECT_EQ(snapshot(base / "outside"), before);
}

}  // namespace
}  // namespace device
