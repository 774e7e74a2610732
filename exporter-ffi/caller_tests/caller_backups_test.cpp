// Listing and describing backup folders through the C interface.
#include <fstream>

#include "testing/caller.h"

using namespace caller;
using ffi::CoreError;
using ffi::LocalBackup;

namespace {

// Writes a small manifest into dir, creating the folder first. An empty date leaves out the Date
// key altogether, which gives a backup without a known date; the other values are the same for
// each folder.
void write_manifest(const std::filesystem::path& dir, std::string_view date) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Manifest.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>IsEncrypted</key><true/>"
        << (date.empty() ? std::string() : "<key>Date</key><date>" + std::string(date) + "</date>")
        << "<key>Lockdown</key><dict>"
           "<key>DeviceName</key><string>Ann's iPhone</string>"
           "<key>UniqueDeviceID</key><string>U1</string>"
           "<key>SerialNumber</key><string>S1</string>"
           "<key>ProductType</key><string>iPhone14,2</string>"
           "<key>ProductVersion</key><string>17.5</string>"
           "</dict></dict></plist>\n";
}

}  // namespace

TEST(Backups, DescribeAndScan) {
    TempDir root;
    const auto dated = root.path() / "a";
    write_manifest(dated, "2024-06-10T06:13:20Z");
    write_manifest(root.path() / "b", "");

    Status status;
    auto described = read<LocalBackup>(message_core_fn_func_describe_backup(text_buffer(dated.string()), &status));
    ASSERT_EQ(status.code(), 0) << status.text();
    // 2024-06-10T06:13:20Z is 1718000000 seconds after the epoch, reported here in milliseconds.
    EXPECT_EQ(described, (LocalBackup{dated.string(), true, "Ann's iPhone", "U1", "iPhone14,2", "17.5", 1718000000000}));

    auto listed = read<std::vector<LocalBackup>>(message_core_fn_func_scan_backups(text_buffer(root.path().string()), &status));
    ASSERT_EQ(status.code(), 0) << status.text();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], described);  // dated first
    // The missing Date key comes back as an absent value, not as 0, and does not keep the folder
    // off the list.
    EXPECT_EQ(listed[1].backupDateMs, std::nullopt);
}

TEST(Backups, FolderWithoutManifestIsNotFoundWithItsOwnText) {
    TempDir root;
    // The trailing slash must reappear in the error text, which shows that the path is quoted as
    // it was passed in.
    const std::string folder = root.path().string() + "/";
    Status status;
    auto result = message_core_fn_func_describe_backup(text_buffer(folder), &status);
    EXPECT_EQ(result.data, nullptr);
    ASSERT_EQ(status.code(), 1);
    EXPECT_EQ(status.error(), (CoreError{CoreError::Case::NotFound, folder + " is not an iPhone backup (no Manifest.plist)"}));
}

TEST(Backups, MissingRootIsAnEmptyList) {
    TempDir root;
    Status status;
    auto bytes = take(message_core_fn_func_scan_backups(text_buffer((root.path() / "none").string()), &status));
    EXPECT_EQ(status.code(), 0);
    // A successful empty sequence is just its four-byte count of zero.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(Backups, NonUtf8FolderIsListedWithReplacementCharacter) {
    TempDir root;
    // 0xFF cannot occur in UTF-8, so the returned path holds U+FFFD in its place and no longer
    // matches the name on disk byte for byte.
    write_manifest(root.path() / "bad\xFF", "");
    Status status;
    auto listed = read<std::vector<LocalBackup>>(message_core_fn_func_scan_backups(text_buffer(root.path().string()), &status));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, root.path().string() + "/bad\xEF\xBF\xBD");
}

TEST(Backups, SystemRoot) {
    const char* saved_home = std::getenv("HOME");
    // Copied at once, because setenv and unsetenv below may invalidate the pointer getenv
    // returned.
    std::string home = saved_home ? saved_home : "";
    setenv("HOME", "/home/ann", 1);
    Status status;
    EXPECT_EQ(read<std::optional<std::string>>(message_core_fn_func_system_backup_root(&status)),
              "/home/ann/Library/Application Support/MobileSync/Backup");
    // With both variables gone there is no home folder to build on, and the answer is the single
    // tag byte 0 with a success code.
    unsetenv("HOME");
    unsetenv("USERPROFILE");
    EXPECT_EQ(take(message_core_fn_func_system_backup_root(&status)), (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(status.code(), 0);
    // Puts HOME back for the tests that follow in this process; if it was unset before, it stays
    // unset.
    if (saved_home) setenv("HOME", home.c_str(), 1);
}
