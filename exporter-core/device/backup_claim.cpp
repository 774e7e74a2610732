/*
 * Keeps a process-wide set of the device ids being backed up, guarded by one mutex; acquire
 * inserts an id and fails if it is already there, and the destructor takes it out.
 */
#include "device/backup_claim.h"

#include <mutex>
#include <set>

namespace device {
namespace {

std::mutex claims_mutex;
std::set<std::string>& claims() {
    static std::set<std::string> running;
    return running;
}

}  // namespace

Result<BackupClaim> BackupClaim::acquire(std::string udid) {
    std::lock_guard lock(claims_mutex);
    if (!claims().insert(udid).second) return fail(error::Error::device("a backup of this device is already running"));
    return BackupClaim(std::move(udid));
}

BackupClaim::~BackupClaim() {
    if (!held_) return;
    std::lock_guard lock(claims_mutex);
    claims().erase(udid_);
}

}  // namespace device
