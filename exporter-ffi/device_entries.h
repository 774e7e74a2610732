// The device operations behind the asynchronous entries.
#pragma once

#include <chrono>

#include "device/pair.h"
#include "device/usbmuxd.h"

namespace ffi {

// Points the device entries at another usbmuxd (a simulated one) or other
// time limits. For tests only: the application never calls it, and the
// shared library does not export it.
void use_device_client(device::ClientConfig config,
                       std::chrono::milliseconds pairing_resend_delay = device::kPairingResendDelay);

}  // namespace ffi
