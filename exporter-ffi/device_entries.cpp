// The asynchronous device entries: each lifts its arguments into a future
// whose operation is the device link's task, polled by the caller.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup_progress_adapter.h"
#include "buffer.h"
#include "callbacks.h"
#include "catalogue.h"
#include "conversions.h"
#include "device/backup.h"
#include "device/details.h"
#include "device/discovery.h"
#include "device/pair.h"
#include "future.h"
#include "message_core.h"
#include "objects.h"
#include "testing/device_client.h"
#include "wire.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace ffi {
namespace {

std::mutex client_mutex;
std::optional<device::ClientConfig> client_override;
std::chrono::milliseconds pairing_resend_delay = device::kPairingResendDelay;

device::ClientConfig client_config() {
    std::lock_guard lock(client_mutex);
    return client_override.value_or(device::ClientConfig{});
}

std::chrono::milliseconds resend_delay() {
    std::lock_guard lock(client_mutex);
    return pairing_resend_delay;
}

// A device task whose value is lowered to its serialized result (nothing for
// an operation without one). `held` keeps what the call lent the core (the
// cancel token's reference) until the operation goes.
template <class T, class Lower>
class TaskOperation final : public Operation {
public:
    TaskOperation(device::Task<Result<T>> task, Lower lower, std::shared_ptr<void> held)
        : task_(std::move(task)), lower_(std::move(lower)), held_(std::move(held)) {}
    ~TaskOperation() override {
        task_.reset();  // the task goes first: it may still use what is held
    }

    std::optional<Outcome> step(device::Context& cx) override {
        auto finished = task_->poll(cx);
        if (!finished) return std::nullopt;
        if (!*finished) return Outcome::failure(1, wire::lower(CoreError::from(finished->error())));
        if constexpr (std::is_void_v<T>) return Outcome::value({});
        else return Outcome::value(lower_(std::move(**finished)));
    }

private:
    std::optional<device::Task<Result<T>>> task_;
    Lower lower_;
    std::shared_ptr<void> held_;
};

template <class T, class Lower>
MessageCoreFuture start(device::Task<Result<T>> task, Lower lower, std::shared_ptr<void> held = nullptr) {
    return make_future(std::make_unique<TaskOperation<T, Lower>>(std::move(task), std::move(lower), std::move(held)));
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

void use_device_client(device::ClientConfig config, std::chrono::milliseconds resend_delay) {
    std::lock_guard lock(client_mutex);
    client_override = std::move(config);
    pairing_resend_delay = resend_delay;
}

}  // namespace ffi

using namespace ffi;
namespace cat = ffi::catalogue;

static_assert(std::is_same_v<decltype(&message_core_fn_func_list_devices), cat::Prototype<cat::list_devices>>);
static_assert(std::is_same_v<decltype(&message_core_fn_func_device_info), cat::Prototype<cat::device_info>>);
static_assert(std::is_same_v<decltype(&message_core_fn_func_pair_device), cat::Prototype<cat::pair_device>>);
static_assert(std::is_same_v<decltype(&message_core_fn_func_backup_device), cat::Prototype<cat::backup_device>>);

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

QV_EXPORT MessageCoreFuture message_core_fn_func_pair_device(MessageCoreByteBuffer udid) {
    return create([&] {
        return start(device::pair(lift_text(udid), client_config(), resend_delay()), [] {});
    });
}

QV_EXPORT MessageCoreFuture message_core_fn_func_backup_device(MessageCoreByteBuffer udid, MessageCoreByteBuffer root,
                                                               uint64_t observer, MessageCoreHandle cancel) {
    // Every argument is taken before any can fail, so that each is released
    // (and the observer's handle given back) whatever happens.
    OwnedBuffer udid_bytes(udid);
    OwnedBuffer root_bytes(root);
    std::shared_ptr<BackupObserver> proxy;
    std::shared_ptr<Ref<CancelToken>> token;
    return create([&] {
        proxy = lift_backup_observer(observer);
        token = std::make_shared<Ref<CancelToken>>(Ref<CancelToken>::adopt(cancel));
        auto text = [](std::span<const std::uint8_t> bytes) {
            return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        };
        return start(device::backup(text(udid_bytes.check()), std::filesystem::path(text(root_bytes.check())),
                                    backup_progress_adapter(proxy), (*token)->token, client_config()),
                     [](std::filesystem::path folder) { return wire::lower(path_text(folder)); }, token);
    });
}
