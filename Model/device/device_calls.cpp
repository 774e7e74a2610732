/*
 * Builds the table of blocking device calls: each entry starts a core operation polled on one
 * shared pool and waits for its future inside capture, which gives the Outcome.
 */
#include "device/device_calls.h"

#include "core_client/device.h"
#include "core_client/executor.h"

namespace qv {

DeviceCalls coreDeviceCalls() {
    // Every lambda below holds this pointer, so the pool lives until the last copy of them is
    // gone, even one held by a running task.
    auto polls = std::make_shared<core_client::ThreadPool>(2);
    DeviceCalls calls;
    calls.list = [polls] { return capture([&] { return core_client::list_devices(*polls).get(); }); };
    calls.info = [polls](const std::string& udid) {
        return capture([&] { return core_client::device_info(udid, *polls).get(); });
    };
    calls.pair = [polls](const std::string& udid) {
        return capture([&] { core_client::pair_device(udid, *polls).get(); });
    };
    calls.backup = [polls](const std::string& udid, const std::string& root,
                           std::shared_ptr<core_client::BackupObserver> observer, const core_client::CancelToken& cancel) {
        return capture([&] { return core_client::backup_device(udid, root, std::move(observer), cancel, *polls).get(); });
    };
    return calls;
}

}  // namespace qv
