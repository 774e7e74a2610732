#include "device/runtime.h"

#include <random>
#include <stdexcept>
#include <thread>

#include <openssl/ssl.h>

#include "device/runtime_impl.h"

namespace device {

Runtime& Runtime::get() {
    static std::mutex start_mutex;
    static Runtime* instance = nullptr;
    std::lock_guard lock(start_mutex);
    if (instance) return *instance;
    // OpenSSL must not clean itself up at exit while a driver or pool thread
    // may still be in the middle of a handshake.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    auto impl = std::make_unique<Impl>();
    try {
        impl->driver = std::thread([io = &impl->io] {
            for (;;) {
                try {
                    io->run();
                    return;
                } catch (...) {
                    // A handler must never end the driver; keep serving the others.
                }
            }
        });
        impl->driver.detach();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the device runtime cannot start: ") + e.what());
    }
    // Deliberately leaked: the runtime lives until the process ends.
    instance = new Runtime(impl.release());
    return *instance;
}

void Runtime::post_io(std::function<void()> work) { asio::post(impl_->io, std::move(work)); }

void Runtime::post_blocking(std::function<void()> work) { asio::post(impl_->pool, std::move(work)); }

struct Sleep::State {
    std::optional<asio::steady_timer> timer;  // driver thread only
    Slot<Done> slot;
};

Sleep::Sleep(std::chrono::steady_clock::duration duration)
    : duration_(duration), state_(std::make_shared<State>()) {}

Sleep::Sleep(Sleep&& other) noexcept
    : duration_(other.duration_), state_(std::move(other.state_)), started_(other.started_) {
    other.started_ = false;
}

Sleep::~Sleep() {
    if (!started_ || !state_) return;
    Runtime::get().post_io([state = state_] {
        if (state->timer) state->timer->cancel();
    });
}

std::optional<Done> Sleep::poll(Context& cx) {
    if (!started_) {
        started_ = true;
        auto& runtime = Runtime::get();
        runtime.post_io([state = state_, duration = duration_, &io = runtime.impl().io] {
            state->timer.emplace(io, duration);
            state->timer->async_wait([state](const std::error_code& ec) {
                if (!ec) state->slot.complete(Done{});
            });
        });
    }
    return state_->slot.poll(cx);
}

namespace detail {
bool coin_flip() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return std::bernoulli_distribution(0.5)(engine);
}
}  // namespace detail

}  // namespace device
