// At most one backup of a phone at a time in this process: two would write
// into the same folder.
#pragma once

#include <string>
#include <utility>

#include "base/result.h"

namespace device {

class BackupClaim {
public:
    // Fails at once with a `Device` error while another claim on `udid` is held.
    static Result<BackupClaim> acquire(std::string udid);

    BackupClaim(BackupClaim&& other) noexcept : udid_(std::move(other.udid_)), held_(std::exchange(other.held_, false)) {}
    BackupClaim& operator=(BackupClaim&&) = delete;
    ~BackupClaim();

private:
    explicit BackupClaim(std::string udid) : udid_(std::move(udid)), held_(true) {}
    std::string udid_;
    bool held_;
};

}  // namespace device
