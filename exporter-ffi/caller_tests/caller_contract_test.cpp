// The contract as an outside caller sees it: only the C header, the catalogue
// (header-only) and libmessage_core.so.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "message_core.h"
#include "testing/caller.h"

namespace cat = ffi::catalogue;

namespace {

// The defined symbols that other modules can bind to. The linker may keep a
// few local (lower-case) entries in the dynamic table; they are not exported.
std::set<std::string> exported_symbols() {
    // Runs nm on the built library and collects the names it exports. If the command cannot be
    // started, the set is empty and the comparison with the expected names fails, so a missing
    // tool cannot pass for a correct library.
    std::set<std::string> names;
    // -D reads the dynamic symbol table, the one other modules link against, and --defined-only
    // leaves out the symbols the library imports. The library's path is a macro joined to the
    // string at compile time.
    std::string command = std::string("nm -D --defined-only ") + QV_MESSAGE_CORE_SO;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // A line looks like "0000000000001139 T message_core_buffer_free": the name follows the
        // last space, and the type letter stands right before that space.
        const auto name_at = text.rfind(' ');
        // Skips lines without a space and those where the space comes too early for an address and
        // a type letter; this also keeps the index name_at - 1 in range.
        if (name_at == std::string::npos || name_at < 2) continue;
        const char type = text[name_at - 1];
        // nm prints global symbols with an upper-case letter and local ones in lower case. The
        // letters u, v and w are exceptions: they mark unique global and weak symbols, which other
        // modules can bind to as well. The cast is needed because isupper is undefined for
        // negative char values.
        const bool global = std::isupper(static_cast<unsigned char>(type)) || type == 'u' || type == 'v' || type == 'w';
        if (global) names.insert(text.substr(name_at + 1));
    }
    pclose(pipe);
    return names;
}

}  // namespace

TEST(Contract, LibraryExportsExactlyTheEntries) {
    // Compared as a whole set, so a surplus export fails the test just as a missing one does. A
    // new entry has to be added here, and a helper that becomes visible by accident is caught.
    const std::set<std::string> expected = {
        "message_core_contract_version",
        "message_core_checksum_func_backup_device",
        "message_core_checksum_func_describe_backup",
        "message_core_checksum_func_device_info",
        "message_core_checksum_func_list_devices",
        "message_core_checksum_func_pair_device",
        "message_core_checksum_func_scan_backups",
        "message_core_checksum_func_system_backup_root",
        "message_core_checksum_method_backupobserver_on_progress",
        "message_core_checksum_method_backupsession_attachment_available",
        "message_core_checksum_method_backupsession_attachment_path",
        "message_core_checksum_method_backupsession_conversations",
        "message_core_checksum_method_backupsession_export_conversation",
        "message_core_checksum_method_backupsession_messages",
        "message_core_checksum_method_backupsession_summary",
        "message_core_checksum_method_canceltoken_cancel",
        "message_core_checksum_method_exportcanceltoken_cancel",
        "message_core_checksum_method_exportobserver_on_progress",
        "message_core_checksum_method_imagepreviewer_preview_jpeg",
        "message_core_checksum_constructor_backupsession_open",
        "message_core_checksum_constructor_canceltoken_new",
        "message_core_checksum_constructor_exportcanceltoken_new",
        "message_core_buffer_from_bytes",
        "message_core_buffer_free",
        "message_core_time_zones",
        "message_core_fn_init_callback_vtable_backupobserver",
        "message_core_fn_init_callback_vtable_exportobserver",
        "message_core_fn_init_callback_vtable_imagepreviewer",
        "message_core_fn_func_describe_backup",
        "message_core_fn_func_scan_backups",
        "message_core_fn_func_system_backup_root",
        "message_core_fn_constructor_backupsession_open",
        "message_core_fn_clone_backupsession",
        "message_core_fn_free_backupsession",
        "message_core_fn_method_backupsession_attachment_available",
        "message_core_fn_method_backupsession_attachment_path",
        "message_core_fn_method_backupsession_conversations",
        "message_core_fn_method_backupsession_export_conversation",
        "message_core_fn_method_backupsession_messages",
        "message_core_fn_method_backupsession_summary",
        "message_core_fn_constructor_canceltoken_new",
        "message_core_fn_clone_canceltoken",
        "message_core_fn_free_canceltoken",
        "message_core_fn_method_canceltoken_cancel",
        "message_core_fn_func_backup_device",
        "message_core_fn_func_device_info",
        "message_core_fn_func_list_devices",
        "message_core_fn_func_pair_device",
        "message_core_future_poll_buffer",
        "message_core_future_poll_void",
        "message_core_future_complete_buffer",
        "message_core_future_complete_void",
        "message_core_future_free_buffer",
        "message_core_future_free_void",
        "message_core_fn_constructor_exportcanceltoken_new",
        "message_core_fn_clone_exportcanceltoken",
        "message_core_fn_free_exportcanceltoken",
        "message_core_fn_method_exportcanceltoken_cancel",
    };
    EXPECT_EQ(exported_symbols(), expected);
}

TEST(Contract, VersionIs30) { EXPECT_EQ(message_core_contract_version(), 30u); }

// The values a caller built from this revision carries. A change here means a
// signature changed: every caller must be rebuilt.
TEST(Contract, ChecksumsAreStableAndMatchTheCatalogue) {
    // One operation seen three ways: the value the library returns, the one this test computes
    // from the catalogue header, and the literal written down here. The name serves the failure
    // messages.
    struct Row {
        const char* name;
        std::uint16_t (*entry)();
        std::uint16_t from_catalogue;
        std::uint16_t pinned;
    };
    const Row rows[] = {
        {"backup_device", message_core_checksum_func_backup_device, cat::checksum<cat::backup_device>(), 25199},
        {"describe_backup", message_core_checksum_func_describe_backup, cat::checksum<cat::describe_backup>(), 64369},
        {"device_info", message_core_checksum_func_device_info, cat::checksum<cat::device_info>(), 33463},
        {"list_devices", message_core_checksum_func_list_devices, cat::checksum<cat::list_devices>(), 35834},
        {"pair_device", message_core_checksum_func_pair_device, cat::checksum<cat::pair_device>(), 45737},
        {"scan_backups", message_core_checksum_func_scan_backups, cat::checksum<cat::scan_backups>(), 8929},
        {"system_backup_root", message_core_checksum_func_system_backup_root, cat::checksum<cat::system_backup_root>(), 699},
        {"BackupObserver::on_progress", message_core_checksum_method_backupobserver_on_progress, cat::checksum<cat::backupobserver_on_progress>(), 21449},
        {"BackupSession::attachment_available", message_core_checksum_method_backupsession_attachment_available, cat::checksum<cat::backupsession_attachment_available>(), 58589},
        {"BackupSession::attachment_path", message_core_checksum_method_backupsession_attachment_path, cat::checksum<cat::backupsession_attachment_path>(), 23056},
        {"BackupSession::conversations", message_core_checksum_method_backupsession_conversations, cat::checksum<cat::backupsession_conversations>(), 60048},
        {"BackupSession::export_conversation", message_core_checksum_method_backupsession_export_conversation, cat::checksum<cat::backupsession_export_conversation>(), 47942},
        {"BackupSession::messages", message_core_checksum_method_backupsession_messages, cat::checksum<cat::backupsession_messages>(), 35898},
        {"BackupSession::summary", message_core_checksum_method_backupsession_summary, cat::checksum<cat::backupsession_summary>(), 48104},
        {"CancelToken::cancel", message_core_checksum_method_canceltoken_cancel, cat::checksum<cat::canceltoken_cancel>(), 55889},
        {"ExportCancelToken::cancel", message_core_checksum_method_exportcanceltoken_cancel, cat::checksum<cat::exportcanceltoken_cancel>(), 56259},
        {"ExportObserver::on_progress", message_core_checksum_method_exportobserver_on_progress, cat::checksum<cat::exportobserver_on_progress>(), 46243},
        {"ImagePreviewer::preview_jpeg", message_core_checksum_method_imagepreviewer_preview_jpeg, cat::checksum<cat::imagepreviewer_preview_jpeg>(), 33138},
        {"BackupSession::open", message_core_checksum_constructor_backupsession_open, cat::checksum<cat::backupsession_open>(), 51146},
        {"CancelToken::new", message_core_checksum_constructor_canceltoken_new, cat::checksum<cat::canceltoken_new>(), 28691},
        {"ExportCancelToken::new", message_core_checksum_constructor_exportcanceltoken_new, cat::checksum<cat::exportcanceltoken_new>(), 55178},
    };
    // The seven functions, the eleven methods and callback methods and the
    // three constructors: nothing more is checksummed.
    EXPECT_EQ(std::size(rows), 21u);
    // Ties the table to the catalogue: an operation added there without a row here changes the
    // tuple size and fails the test. The count of 21 above catches a change made to both at once.
    EXPECT_EQ(std::tuple_size_v<cat::All>, std::size(rows));
    // Equal checksums collapse into one element, so a set smaller than the table reveals a
    // collision between two operations.
    std::set<std::uint16_t> distinct;
    for (const auto& row : rows) {
        // Fails when the library was built from a different catalogue than this test, for example
        // when a stale binary is loaded.
        EXPECT_EQ(row.entry(), row.from_catalogue) << row.name;
        // Fails when a signature changed, even if library and catalogue still agree with each
        // other because both were rebuilt.
        EXPECT_EQ(row.entry(), row.pinned) << row.name;
        distinct.insert(row.entry());
    }
    EXPECT_EQ(distinct.size(), std::size(rows)) << "two operations share a checksum";
}

// The export's time zones come through an entry beside the catalogue, which
// no caller's check covers: a caller of this revision reads them as a
// sequence of text in byte order, each a zone of the database.
TEST(Contract, TheTimeZonesAreAnEntryBesideTheCatalogue) {
    caller::Status status;
    // Decodes the returned buffer as a counted sequence of strings, the same wire form the
    // catalogue's operations use for lists.
    const auto zones = caller::read<std::vector<std::string>>(message_core_time_zones(&status));
    ASSERT_EQ(status.code(), 0) << status.text();
    // Stops here on an empty list, because the order check below would pass on it without proving
    // anything.
    ASSERT_FALSE(zones.empty()) << "no time-zone database";
    // std::string compares its characters as unsigned bytes, so this is plain byte order,
    // independent of the locale. The binary searches below depend on it.
    EXPECT_TRUE(std::is_sorted(zones.begin(), zones.end()));
    // A sample of different name forms: one without a region, one with a region, one with an
    // underscore. The test avoids pinning the full list, which varies with the installed database.
    for (const char* zone : {"UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kolkata"})
        EXPECT_TRUE(std::binary_search(zones.begin(), zones.end(), zone)) << zone;
    // Some systems keep an entry of this name in the zone directory. It stands for the machine's
    // own setting and is not a zone name, so it must be filtered out.
    EXPECT_FALSE(std::binary_search(zones.begin(), zones.end(), "localtime"));
}
