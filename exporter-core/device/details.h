// Reading the identity of one paired phone from its lockdown service.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "device/discovery.h"

namespace device {

// A text that could not be read is empty; an encryption flag that could not
// be read is absent.
struct DeviceInfo {
    std::string udid;  // as the caller gave it, never read from the phone
    std::string name;
    std::string serial;
    std::string product_type;
    std::string ios_version;
    std::string build;
    std::optional<bool> backup_encryption;

    bool operator==(const DeviceInfo&) const = default;
};

// Finds the phone, reads its pair record (any failure there is `NotPaired`),
// starts a lockdown session over TLS and reads each value with its own
// request. Once the session has started, a value that cannot be read leaves
// its field empty and never fails the operation.
Task<Result<DeviceInfo>> device_info(std::string udid);
// The same against another usbmuxd or with other time limits; tests only.
Task<Result<DeviceInfo>> device_info(std::string udid, ClientConfig config);

}  // namespace device
