// Making a phone trust this computer.
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"
#include "device/discovery.h"

namespace device {

// How long pairing waits before asking again while the phone's trust dialog is open.
inline constexpr std::chrono::milliseconds kPairingResendDelay{1'000};

// Finds the phone, asks it over lockdown to pair with a new host identity,
// asks again every second while the phone shows its trust dialog (holding no
// thread), and on success stores the new pair record with usbmuxd.
Task<Result<void>> pair(std::string udid);
// The same against another usbmuxd, with another wait between the requests; tests only.
Task<Result<void>> pair(std::string udid, ClientConfig config, std::chrono::milliseconds resend_delay);

}  // namespace device
