// What the device side (polling, backup jobs) keeps in the application model,
// where the sidebar, the device page and the backup lists read it: the phones
// listed, the listing's error, and each phone's backup job. The model
// implements it; the device side reaches it through this and nothing else.
#pragma once

#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/app_records.h"

namespace qv {

class DeviceHost {
public:
    virtual const std::vector<DeviceEntry>& devices() const = 0;
    virtual void setDevices(std::vector<DeviceEntry> devices) = 0;
    virtual void setDeviceError(std::optional<QString> error) = 0;

    // Device backup jobs, by udid; no key, no job.
    virtual const std::map<std::string, BackupJobState>& backupJobs() const = 0;
    virtual void putBackupJob(const std::string& udid, BackupJobState state) = 0;
    virtual void removeBackupJob(const std::string& udid) = 0;
    // The job's backup has replaced the phone's folder.
    virtual void finishBackupJob(const std::string& udid, const std::string& folder) = 0;
    // Where the phones' backups are written, one folder a udid.
    virtual std::string backupRoot() const = 0;
    // Before a backup rewrites a folder: every session of it is closed.
    virtual void closeSessionsOf(const std::string& folder) = 0;
    virtual void selectSoon(SourceID selection) = 0;

protected:
    virtual ~DeviceHost() = default;
};

}  // namespace qv
