// The device operations of the core, driven on an executor. Each result
// arrives through its std::future: the value, or the operation's CoreError,
// or an InternalError.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core_client/callbacks.h"
#include "core_client/executor.h"
#include "core_client/objects.h"
#include "core_client/records.h"

namespace core_client {

std::future<std::vector<ConnectedDevice>> list_devices(Executor& executor);
std::future<DeviceInfo> device_info(const std::string& udid, Executor& executor);
// Waits, holding no thread, while the phone asks its user whether to trust
// this computer.
std::future<void> pair_device(const std::string& udid, Executor& executor);
// Gives the device's backup folder (root joined with the udid). The observer
// is called on a pool thread with each report; a cancelled backup ends with
// CoreError Cancelled.
std::future<std::string> backup_device(const std::string& udid, const std::string& root,
                                       std::shared_ptr<BackupObserver> observer, const CancelToken& cancel,
                                       Executor& executor);

}  // namespace core_client
