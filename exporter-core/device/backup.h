// Having a paired phone write a full local backup into a folder of this
// computer, with progress reports and cancellation.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "device/backup_cancel.h"
#include "device/backup_progress.h"
#include "device/discovery.h"

namespace device {

inline constexpr const char* kBackupService = "com.apple.mobilebackup2";

// Finds the phone, creates `root` (0700), starts the phone's backup service
// and answers its file requests into a staging folder started from the
// previous backup root/udid (see backup_staging.h) until the phone is done or
// `cancel` is cancelled. Only a finished backup replaces root/udid; gives
// root/udid. A cancelled or failed backup leaves the previous backup as it
// was (or no folder for a first backup) and its staging folder removed. A
// second backup of the same phone while this one runs fails at once.
Task<Result<std::filesystem::path>> backup(std::string udid, std::filesystem::path root, ProgressCallback progress,
                                           CancelToken cancel);
// The same against another usbmuxd or with other time limits; tests only.
Task<Result<std::filesystem::path>> backup(std::string udid, std::filesystem::path root, ProgressCallback progress,
                                           CancelToken cancel, ClientConfig config);

}  // namespace device
