// The folder in which a device backup is written until it has finished:
// "<backup root>/.staging/<udid>", beside the phone's last good backup, which
// it replaces only then. While the core's backup swaps the two, the last good
// backup may stand aside for a moment as ".staging/<udid>.previous".
//
// Nothing there is a backup to open: what it holds vanishes or changes when
// the backup ends. A backup cut short by the end of the process (a crash,
// SIGKILL) leaves it behind, stale and taking room; the next start clears it
// before the backups are listed.
#pragma once

#include <string>

namespace qv::backup_staging {

// Whether `path` is the staging folder or lies inside it, however it is
// spelled: through symbolic links, "..", trailing slashes, or another mount of
// the same folder. False while there is no staging folder.
bool contains(const std::string& backupRoot, const std::string& path);

// What an interrupted backup left: a last good backup standing aside goes
// back to its place when that is free, then the staging folder goes with all
// it holds. Links are removed, never followed. Only for the one running
// instance, before any device backup starts; failures are logged.
void clearLeftovers(const std::string& backupRoot);

}  // namespace qv::backup_staging
