// The simulated phone's backup service: lockdown's StartService for it, the
// device link's version exchange and Hello, then a scripted backup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "simphone/backup_script.h"
#include "simphone/simphone.h"

namespace simphone {

struct BackupServiceOptions {
    std::uint16_t port = 49'152;
    bool tls = false;  // the service asks for TLS ("EnableServiceSSL")
};

struct BackupServiceLog {
    std::mutex mutex;
    int starts = 0;                  // StartService requests for the backup service
    std::vector<bool> escrow_bags;   // whether each StartService carried one
    std::vector<std::string> problems;  // how the computer's greeting differed from what a phone expects
    std::optional<backup::Recording> recording;  // of the last backup played
    bool done = false;

    bool wait_done(std::chrono::milliseconds limit);
    std::condition_variable changed;
};

// Gives the phone of `udid` a backup service that plays `script` on each connection.
std::shared_ptr<BackupServiceLog> enable_backup_service(Simulator& simulator, const std::string& udid,
                                                        std::vector<backup::Step> script,
                                                        BackupServiceOptions options = {});

// The files of a backup folder, as the phone of `udid` uploads them: each
// under "UDID/" with its path in the folder.
std::vector<backup::File> files_of_folder(const std::filesystem::path& root, const std::string& udid);

}  // namespace simphone
