// Where a device backup is written until it has succeeded: a staging folder
// beside the last good backup, which it replaces only at the end.
//
// The staging folder, root/.staging/udid, starts as the previous backup
// root/udid, its files hard links (copies where the volume cannot link), so
// that the phone's incremental answers still hold and unchanged files take
// no room. The backup folder writes every file new (see BackupFolder), so
// the previous backup is never written through a link. Only a finished backup
// takes the place of root/udid; a failed or cancelled one is removed, and the
// previous backup stays as it was. "root/.staging" holds no Manifest.plist, so
// no listing of the root takes it for a backup.
//
// Blocking file work: run it on the blocking pool, while the phone's backup
// claim is held.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace device {

// The folder that holds the staging folders of every phone under `root`.
std::filesystem::path staging_root(const std::filesystem::path& root);

// Clears what an interrupted run left of this phone's staging, then makes
// the staging folder: a linked replica of root/udid, or an empty folder for
// a first backup. `root` exists.
Result<void> prepare_staging(const std::filesystem::path& root, const std::string& udid);

// Puts the staging folder in the place of root/udid, by renames, and removes
// the previous backup. On failure root/udid is as it was.
Result<void> replace_with_staging(const std::filesystem::path& root, const std::string& udid);

// Removes the staging folder, whatever it holds; failures are ignored (the
// next backup of the phone clears it).
void discard_staging(const std::filesystem::path& root, const std::string& udid);

}  // namespace device
