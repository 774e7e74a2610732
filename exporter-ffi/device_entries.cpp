// The asynchronous device entries: each lifts its arguments into a future
// whose operation is the device link's task, polled by the caller.
#include "device_entries.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buffer.h"
#include "catalogue.h"
#include "conversions.h"
#include "device/details.h"
#include "device/discovery.h"
#include "future.h"
#include "message_core.h"
#include "wire.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace ffi {
namespace {

std::mutex client_mutex;
std::optional<device::ClientConfig> client_override;

device::ClientConfig client_config() {
    std::lock_guard lock(client_mutex);
    return client_override.value_or(device::ClientConfig{});
}

// A device task whose value is lowered to its serialized result.
template <class T, class Lower>
class TaskOperation final : public Operation {
public:
    TaskOperation(device::Task<Result<T>> task, Lower lower) : task_(std::move(task)), lower_(std::move(lower)) {}

    std::optional<Outcome> step(device::Context& cx) override {
        auto finished = task_.poll(cx);
        if (!finished) return std::nullopt;
        if (!*finished) return Outcome::failure(1, wire::lower(CoreError::from(finished->error())));
        return Outcome::value(lower_(std::move(**finished)));
    }

private:
    device::Task<Result<T>> task_;
    Lower lower_;
};

template <class T, class Lower>
MessageCoreFuture start(device::Task<Result<T>> task, Lower lower) {
    return make_future(std::make_unique<TaskOperation<T, Lower>>(std::move(task), std::move(lower)));
}

// Creating entries have no status: a failure while taking the arguments (a
// buffer whose fields contradict each other) ends the future at once.
template <class Make>
MessageCoreFuture create(Make&& make) noexcept {
    try {
        return make();
    } catch (const std::exception& failure) {
        return make_finished_future(Outcome::unexpected(failure.what()));
    } catch (...) {
        return make_finished_future(Outcome::unexpected("Unknown panic!"));
    }
}

std::string lift_text(MessageCoreByteBuffer buffer) {
    OwnedBuffer owned(buffer);
    auto bytes = owned.check();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

void use_device_client(device::ClientConfig config) {
    std::lock_guard lock(client_mutex);
    client_override = std::move(config);
}

}  // namespace ffi

using namespace ffi;
namespace cat = ffi::catalogue;

static_assert(std::is_same_v<decltype(&message_core_fn_func_list_devices), cat::Prototype<cat::list_devices>>);
static_assert(std::is_same_v<decltype(&message_core_fn_func_device_info), cat::Prototype<cat::device_info>>);

QV_EXPORT MessageCoreFuture message_core_fn_func_list_devices(void) {
    return create([] {
        return start(device::list_devices(client_config()), [](std::vector<device::ConnectedDevice> found) {
            std::vector<ConnectedDevice> listed;
            listed.reserve(found.size());
            for (auto& one : found) listed.push_back(convert(std::move(one)));
            return wire::lower(listed);
        });
    });
}

QV_EXPORT MessageCoreFuture message_core_fn_func_device_info(MessageCoreByteBuffer udid) {
    return create([&] {
        return start(device::device_info(lift_text(udid), client_config()),
                     [](device::DeviceInfo info) { return wire::lower(convert(std::move(info))); });
    });
}
