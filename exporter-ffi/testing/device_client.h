// For the tests of the static core library: points its device entries at
// another usbmuxd (a simulated one) or other time limits. The application
// never calls it, and the shared library does not export it.
#pragma once

#include <chrono>

#include "device/pair.h"
#include "device/usbmuxd.h"

namespace ffi {

void use_device_client(device::ClientConfig config,
                       std::chrono::milliseconds pairing_resend_delay = device::kPairingResendDelay);

}  // namespace ffi
