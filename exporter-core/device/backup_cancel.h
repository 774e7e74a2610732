// The cancellation token of device backups.
//
// A token is a single value that starts false and becomes true, once and for
// good, when it is cancelled. Copies share the one value. `cancel` may be
// called from any thread; everyone waiting is woken.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "device/runtime.h"

namespace device {

class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool is_cancelled() const;

    // A registered wake-up; ends its registration when destroyed.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&&) noexcept;
        ~Subscription();

    private:
        friend class CancelToken;
        struct State;
        std::shared_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    // Calls `wake` once, from the thread that cancels, when the token is
    // cancelled or when its last copy goes; at once (on this thread) when
    // that already happened.
    Subscription subscribe(std::function<void()> wake) const;
    // Whether waiting is over: cancelled, or no copy of the token is left.
    // Subscribers use it after a wake-up.
    static bool over(const Subscription& subscription);

    // A future that completes when the token is cancelled (at once when it
    // already is) or when no copy of the token is left.
    class Cancelled {
    public:
        std::optional<Done> poll(Context& cx);

    private:
        friend class CancelToken;
        explicit Cancelled(const CancelToken& token) : token_(token) {}
        const CancelToken& token_;
        std::optional<Subscription> subscription_;
    };
    // `*this` must outlive the future.
    Cancelled cancelled() const { return Cancelled(*this); }

private:
    struct Sender;
    std::shared_ptr<Sender> sender_;
};

}  // namespace device
