#include "core_client/device.h"

#include "core_client/contract.h"
#include "core_client/future_driver.h"
#include "core_client/status.h"
#include "core_client/wire.h"
#include "message_core.h"

namespace core_client {

std::future<std::vector<ConnectedDevice>> list_devices(Executor& executor) {
    ensure_contract();
    return drive_future<std::vector<ConnectedDevice>>(
        message_core_fn_func_list_devices(), detail::buffer_entries, executor, [](const Bytes& bytes) {
            return wire::read_all(bytes, [](wire::Reader& r) {
                return wire::read_sequence<ConnectedDevice>(r, wire::read_connected_device);
            });
        });
}

std::future<DeviceInfo> device_info(const std::string& udid, Executor& executor) {
    ensure_contract();
    return drive_future<DeviceInfo>(message_core_fn_func_device_info(to_buffer(udid)), detail::buffer_entries, executor,
                                    [](const Bytes& bytes) { return wire::read_all(bytes, wire::read_device_info); });
}

}  // namespace core_client
