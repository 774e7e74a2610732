// The device operations of the core, driven on an executor. Each result
// arrives through its std::future: the value, or the operation's CoreError,
// or an InternalError.
#pragma once

#include <future>
#include <string>
#include <vector>

#include "core_client/executor.h"
#include "core_client/records.h"

namespace core_client {

std::future<std::vector<ConnectedDevice>> list_devices(Executor& executor);
std::future<DeviceInfo> device_info(const std::string& udid, Executor& executor);

}  // namespace core_client
