/*
 * Connects the backup engine to the computer: its file requests go to one BackupFolder, and its
 * snapshots become Progress reports for the caller. The count of received files arrives in a call
 * of its own and is kept until the next snapshot, so a report pairs the snapshot's bytes with the
 * latest count. The free functions turn a failed engine's error, or a final status with an error
 * code, into the program's error type.
 */
#include "device/backup_progress.h"

namespace device {

ProgressDelegate::ProgressDelegate(BackupFolder folder, ProgressCallback progress)
    : folder_(std::move(folder)), progress_(std::move(progress)) {}

Result<std::uint64_t> ProgressDelegate::get_free_disk_space(std::string_view) { return folder_.free_space(); }

Result<BackupFile> ProgressDelegate::open_file_read(std::string_view path) { return folder_.open_read(path); }

Result<BackupFile> ProgressDelegate::create_file_write(std::string_view path) { return folder_.create_write(path); }

Result<void> ProgressDelegate::create_dir_all(std::string_view path) { return folder_.create_dir_all(path); }

Result<void> ProgressDelegate::remove(std::string_view path) { return folder_.remove(path); }

Result<void> ProgressDelegate::rename(std::string_view from, std::string_view to) { return folder_.rename(from, to); }

Result<void> ProgressDelegate::copy(std::string_view from, std::string_view to) { return folder_.copy(from, to); }

Result<bool> ProgressDelegate::exists(std::string_view path) { return folder_.exists(path); }

Result<bool> ProgressDelegate::is_dir(std::string_view path) { return folder_.is_dir(path); }

Result<std::vector<BackupDirEntry>> ProgressDelegate::list_dir(std::string_view path) { return folder_.list_dir(path); }

// The engine's count, of the phone's current upload request, replaces the last.
void ProgressDelegate::on_file_received(std::string_view, std::uint32_t count) { files_received_ = count; }

void ProgressDelegate::on_progress(const BackupSnapshot& snapshot) {
    Progress report;
    // Zero or less means no estimate and becomes -1, while 40.0 passes unchanged.
    report.percent = snapshot.overall_progress > 0 ? snapshot.overall_progress : -1;
    report.bytes_done = snapshot.bytes_received;
    report.files_received = files_received_;
    // Both the pointer and the function it holds may be empty; calling an empty std::function
    // throws.
    if (progress_ && *progress_) (*progress_)(report);
}

error::Error map_backup_error(error::DeviceError failure) {
    const std::string& text = failure.description;
    // The text refers into the failure, so it must be searched before the failure is moved from.
    if (text.find("MBErrorDomain/208") != std::string::npos || text.find("Device locked") != std::string::npos)
        return error::Error::device_locked();
    return error::from_device_error(std::move(failure));
}

error::Error map_backup_error(BackupFailure failure) {
    if (auto* own = std::get_if<error::Error>(&failure)) return std::move(*own);
    return map_backup_error(std::get<error::DeviceError>(std::move(failure)));
}

std::optional<error::Error> final_status_error(const BackupStatus& status) {
    if (!status) return std::nullopt;
    plist_t code_node = plist::item(status.get(), "ErrorCode");
    auto code = plist::integer_of(code_node);
    // A code beyond the signed range, such as 2^64 - 2, counts as none.
    if (!code || *code == 0 || plist::exceeds_int64(code_node)) return std::nullopt;
    return error::from_mb_error(*code, plist::string_of(plist::item(status.get(), "ErrorDescription")));
}

}  // namespace device
