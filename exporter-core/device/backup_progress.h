// Progress of a device backup, and the delegate through which the backup
// engine touches the computer's files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "device/backup_engine.h"
#include "device/backup_folder.h"

namespace device {

struct Progress {
    double percent = -1;  // the phone's estimate; -1 while there is none
    std::uint64_t bytes_done = 0;
    // Files received whole so far in the phone's current upload request: the
    // count starts again with each request.
    std::uint32_t files_received = 0;
};

// The caller's progress callback; callable from any thread.
using ProgressCallback = std::shared_ptr<const std::function<void(const Progress&)>>;

// Answers the engine's file requests inside the phone's folder root/udid
// (see BackupFolder for what is refused) and turns its snapshots into
// `Progress` reports.
class ProgressDelegate final : public BackupDelegate {
public:
    ProgressDelegate(BackupFolder folder, ProgressCallback progress);

    Result<std::uint64_t> get_free_disk_space(std::string_view path) override;
    Result<BackupFile> open_file_read(std::string_view path) override;
    Result<BackupFile> create_file_write(std::string_view path) override;
    Result<void> create_dir_all(std::string_view path) override;
    Result<void> remove(std::string_view path) override;
    Result<void> rename(std::string_view from, std::string_view to) override;
    Result<void> copy(std::string_view from, std::string_view to) override;
    Result<bool> exists(std::string_view path) override;
    Result<bool> is_dir(std::string_view path) override;
    Result<std::vector<BackupDirEntry>> list_dir(std::string_view path) override;
    void on_file_received(std::string_view path, std::uint32_t count) override;
    void on_progress(const BackupSnapshot& snapshot) override;

    std::uint32_t files_received() const { return files_received_; }

private:
    BackupFolder folder_;
    ProgressCallback progress_;
    std::uint32_t files_received_ = 0;
};

// The error of a failed backup engine: `DeviceLocked` when its description
// says so ("MBErrorDomain/208" or "Device locked"), else the client's mapping.
error::Error map_backup_error(error::DeviceError failure);
// The error of any failed engine: this computer's own error as it is, the
// client's as above.
error::Error map_backup_error(BackupFailure failure);

// The error that the phone's final status reports: its "ErrorCode" when that
// is a non-zero integer that fits a signed 64-bit one, with its
// "ErrorDescription" when that is a text. Nothing for success, for a status
// without a usable code, and for none.
std::optional<error::Error> final_status_error(const BackupStatus& status);

}  // namespace device
