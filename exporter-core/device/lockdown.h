// The lockdown client: the phone's lockdown service (port 62078, reached
// through usbmuxd), its requests, and its session over TLS.
//
// Each request and its answer must finish within `ClientConfig::lockdown_limit`
// and the TLS handshake within `handshake_limit`. After an exchange that
// failed on the wire (a time limit, a closed or broken connection) the client
// refuses further requests at once: a late answer could otherwise be taken
// for the answer to the next one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/plist.h"
#include "device/records.h"
#include "device/stream.h"
#include "device/usbmuxd.h"

namespace device {

inline constexpr std::uint16_t kLockdownPort = 62078;

// A lockdown "Error" answer as a client error: the four answers that the core
// tells apart get their own kind, every other one is described by its name.
error::DeviceError lockdown_error(const std::string& answer);

class LockdownClient {
public:
    // Connects to the phone's lockdown service on a new usbmuxd connection.
    static Task<DeviceResult<LockdownClient>> connect(ClientConfig config, DeviceRecord device, std::string label);

    LockdownClient(LockdownClient&&) noexcept = default;
    LockdownClient& operator=(LockdownClient&&) noexcept = default;

    // A request dictionary that starts with "Label" and "Request" = `name`.
    Plist new_request(const char* name) const;

    // Sends `body` as it is and gives the answer; an answer holding "Error"
    // fails with `lockdown_error` of it.
    Task<DeviceResult<Plist>> request(Plist body);

    // "GetValue" of `key` (in `domain` when given): the answer's "Value".
    Task<DeviceResult<Plist>> get_value(std::optional<std::string> domain, std::string key);

    // "StartSession" with the record's HostID and SystemBUID, then TLS with
    // the record's host certificate and key. `record` must live until the
    // returned task is done.
    Task<DeviceResult<Done>> start_session(const PairRecord& record);

    const std::string& label() const { return label_; }

private:
    LockdownClient(ClientConfig config, std::unique_ptr<ByteStream> stream, std::string label)
        : config_(std::move(config)), stream_(std::move(stream)), label_(std::move(label)) {}

    ClientConfig config_;
    std::unique_ptr<ByteStream> stream_;
    std::string label_;
    bool broken_ = false;
};

}  // namespace device
