/*
 * Compares the core's version and checksums with the values this program was built for, then
 * either registers the callback tables or stops the process. The work happens once:
 * ensure_contract copies the expectation, runs check and keeps the verdict in a string that later
 * calls only read. Replacing the expectation therefore has an effect only before the first
 * ensure_contract.
 */
#include "core_client/contract.h"

#include <mutex>
#include <string>

#include "core_client/callbacks.h"
#include "core_client/status.h"
#include "message_core.h"

namespace core_client {
namespace {

// The values of this revision of the interface. A signature change on either
// side changes them, and the two sides then refuse each other.
constexpr Contract built_for{30,
                             {25199, 64369, 33463, 35834, 45737, 8929, 699, 21449, 58589, 23056, 60048, 47942, 35898,
                              48104, 55889, 56259, 46243, 33138, 51146, 28691, 55178}};

using ChecksumEntry = std::uint16_t (*)();
// Runs parallel to built_for.checksums and operation_names: index k must mean the same operation
// in all three, as 12 is BackupSession::messages. Reordering one list alone gives false mismatches
// or names the wrong operation.
constexpr std::array<ChecksumEntry, 21> checksum_entries = {
    message_core_checksum_func_backup_device,
    message_core_checksum_func_describe_backup,
    message_core_checksum_func_device_info,
    message_core_checksum_func_list_devices,
    message_core_checksum_func_pair_device,
    message_core_checksum_func_scan_backups,
    message_core_checksum_func_system_backup_root,
    message_core_checksum_method_backupobserver_on_progress,
    message_core_checksum_method_backupsession_attachment_available,
    message_core_checksum_method_backupsession_attachment_path,
    message_core_checksum_method_backupsession_conversations,
    message_core_checksum_method_backupsession_export_conversation,
    message_core_checksum_method_backupsession_messages,
    message_core_checksum_method_backupsession_summary,
    message_core_checksum_method_canceltoken_cancel,
    message_core_checksum_method_exportcanceltoken_cancel,
    message_core_checksum_method_exportobserver_on_progress,
    message_core_checksum_method_imagepreviewer_preview_jpeg,
    message_core_checksum_constructor_backupsession_open,
    message_core_checksum_constructor_canceltoken_new,
    message_core_checksum_constructor_exportcanceltoken_new,
};

// Guards expectation only; broken is ordered by call_once instead.
std::mutex expectation_mutex;
Contract expectation = built_for;

std::once_flag checked;
// Written only inside call_once, whose completion is visible to every caller that returns from it,
// so reading it afterwards needs no lock.
std::string broken;  // why the contract does not hold; empty when it does

std::string check(const Contract& expected) {
    const auto version = message_core_contract_version();
    // The version is compared first, so no checksum entry is called on a core with a different
    // version.
    if (version != expected.version)
        return "the core interface's contract version does not match the core (this program expects " +
               std::to_string(expected.version) + ", the core has " + std::to_string(version) +
               "); the project must be rebuilt";
    for (std::size_t k = 0; k < checksum_entries.size(); ++k) {
        if (checksum_entries[k]() != expected.checksums[k])
            return "the core interface's checksums do not match the core (first difference: " +
                   std::string(operation_names[k]) + "); the project must be rebuilt";
    }
    return {};
}

}  // namespace

const std::array<std::string_view, 21> operation_names = {
    "backup_device",
    "describe_backup",
    "device_info",
    "list_devices",
    "pair_device",
    "scan_backups",
    "system_backup_root",
    "BackupObserver::on_progress",
    "BackupSession::attachment_available",
    "BackupSession::attachment_path",
    "BackupSession::conversations",
    "BackupSession::export_conversation",
    "BackupSession::messages",
    "BackupSession::summary",
    "CancelToken::cancel",
    "ExportCancelToken::cancel",
    "ExportObserver::on_progress",
    "ImagePreviewer::preview_jpeg",
    "BackupSession::open",
    "CancelToken::new",
    "ExportCancelToken::new",
};

// Gives the built-in values even after expect_contract has replaced the expectation, so tests can
// derive altered contracts from it.
const Contract& expected_contract() { return built_for; }

void ensure_contract() {
    std::call_once(checked, [] {
        // Copied so that the mutex is released before the calls into the core.
        Contract expected;
        {
            std::lock_guard lock(expectation_mutex);
            expected = expectation;
        }
        broken = check(expected);
        // Registration stays inside the once block: threads arriving during the check wait until
        // the tables are in place before making their own calls.
        if (broken.empty()) register_callback_tables();
    });
    if (!broken.empty()) fatal(broken);
}

namespace testing {
void expect_contract(const Contract& contract) {
    std::lock_guard lock(expectation_mutex);
    expectation = contract;
}
}  // namespace testing

}  // namespace core_client
