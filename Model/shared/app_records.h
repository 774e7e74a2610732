// The window-wide model's own value types: what the sidebar has selected, an
// attached device as listed, and the state of one device backup job.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <variant>

#include "core_client/records.h"

namespace qv {

struct SourceID {
    enum class Kind { device, backup };
    Kind kind = Kind::backup;
    std::string value;  // a device's udid or a backup folder's path

    static SourceID device(std::string udid) { return {Kind::device, std::move(udid)}; }
    static SourceID backup(std::string path) { return {Kind::backup, std::move(path)}; }
    auto operator<=>(const SourceID&) const = default;
};

struct DeviceEntry {
    std::string udid;
    core_client::Transport transport = core_client::Transport::usb;
    bool paired = false;
    std::optional<core_client::DeviceInfo> info;
    bool operator==(const DeviceEntry&) const = default;
};

struct BackupJobRunning {
    double percent = -1;  // negative while the phone gives no estimate
    std::uint64_t bytes = 0;
    std::uint32_t files = 0;
    bool operator==(const BackupJobRunning&) const = default;
};

struct BackupJobFailed {
    std::string message;
    bool locked = false;  // the phone was locked
    bool operator==(const BackupJobFailed&) const = default;
};

using BackupJobState = std::variant<BackupJobRunning, BackupJobFailed>;

}  // namespace qv
