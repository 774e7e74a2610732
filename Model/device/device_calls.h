// The core's device operations as the window's models call them: blocking
// calls made on a worker of the device pool, each giving its value or the
// failure to show. A table of functions, so that the models' tests can stand
// in for the phone where a real one would not show the fault.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_client/callbacks.h"
#include "core_client/objects.h"
#include "core_client/records.h"
#include "shared/outcome.h"

namespace qv {

struct DeviceCalls {
    std::function<Outcome<std::vector<core_client::ConnectedDevice>>()> list;
    std::function<Outcome<core_client::DeviceInfo>(const std::string& udid)> info;
    // Waits while the phone asks its user whether to trust this computer.
    std::function<Outcome<Done>(const std::string& udid)> pair;
    // Gives the written backup folder; a cancelled backup fails with Cancelled.
    std::function<Outcome<std::string>(const std::string& udid, const std::string& root,
                                       std::shared_ptr<core_client::BackupObserver> observer,
                                       const core_client::CancelToken& cancel)>
        backup;
};

// The real core's calls. Their futures are polled on a small pool of their
// own, which no call ever holds while the phone or a timer is awaited.
DeviceCalls coreDeviceCalls();

}  // namespace qv
