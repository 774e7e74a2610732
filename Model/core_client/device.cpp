/*
 * Starts the core's asynchronous device operations and hands each to drive_future with the entry
 * set for its result kind, the executor and a function that decodes the result bytes. The contract
 * is checked in the calling thread before an operation is created.
 */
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

std::future<void> pair_device(const std::string& udid, Executor& executor) {
    ensure_contract();
    // The operation has no result value, so it uses the void entries and a decoder that does
    // nothing.
    return drive_future<void>(message_core_fn_func_pair_device(to_buffer(udid)), detail::void_entries, executor,
                              [](const Bytes&) {});
}

std::future<std::string> backup_device(const std::string& udid, const std::string& root,
                                       std::shared_ptr<BackupObserver> observer, const CancelToken& cancel,
                                       Executor& executor) {
    ensure_contract();
    auto udid_buffer = to_buffer(udid);
    auto root_buffer = to_buffer(root);
    auto token = cancel.lend();
    // The core gives this handle back through the table's free slot, so it is not removed here.
    // The observer must not be null: look_up cannot tell a null object from an unknown handle and
    // would fail the progress call.
    const auto handle = backup_observers().insert(std::move(observer));
    // The folder arrives as bare text, so the bytes are copied whole instead of going through
    // wire::read_all.
    return drive_future<std::string>(
        message_core_fn_func_backup_device(udid_buffer, root_buffer, handle, token), detail::buffer_entries, executor,
        [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); });
}

}  // namespace core_client
