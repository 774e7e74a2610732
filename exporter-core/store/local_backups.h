// Finding and describing backup folders without opening them: a backup is
// a folder with a regular file "Manifest.plist", described from that file
// alone. Nothing is decrypted or written.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "base/result.h"
#include "store/backup.h"

namespace local_backups {

struct LocalBackup {
    std::filesystem::path path;  // as listed or given; not made canonical
    bool encrypted = false;
    BackupDeviceInfo info;
};

// The backups directly inside `root`, newest first; undated ones come last,
// in listing order. A missing root is an empty list; a folder that cannot be
// described is left out.
Result<std::vector<LocalBackup>> scan(const std::filesystem::path& root);

// One folder; NotFound "{path} is not an iPhone backup (no Manifest.plist)"
// when it holds no Manifest.plist.
Result<LocalBackup> describe(const std::filesystem::path& path);

// Where the operating system keeps its device backups: "HOME", else
// "USERPROFILE", joined with "Library/Application Support/MobileSync/Backup".
std::optional<std::filesystem::path> default_system_root();

}  // namespace local_backups
