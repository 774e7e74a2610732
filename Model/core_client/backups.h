// The backup folders on this computer. Synchronous calls that touch no
// session and take no lock: the application makes them on its main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_client/records.h"

namespace core_client {

// Every backup directly inside `root`, newest first; a root that does not
// exist gives an empty list.
std::vector<LocalBackup> scan_backups(const std::string& root);
// One backup folder; CoreError NotFound when it holds no backup.
LocalBackup describe_backup(const std::string& path);
// Where this computer keeps its phones' backups; nothing when no home
// folder is known. Never a CoreError.
std::optional<std::string> system_backup_root();

}  // namespace core_client
