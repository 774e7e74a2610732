// A value behind a mutual-exclusion lock that an unexpected failure poisons
// for good: once something was thrown while the lock was held, the value may
// be half-changed, so every later use fails instead of touching it.
#pragma once

#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace ffi {

class PoisonedLock : public std::runtime_error {
public:
    PoisonedLock()
        : std::runtime_error("the session is unusable: an earlier call failed unexpectedly while holding its lock") {}
};

template <class T>
class PoisoningLock {
public:
    template <class... Args>
    explicit PoisoningLock(Args&&... args) : value_(std::forward<Args>(args)...) {}

    // Runs `work` on the value while holding the lock. Throws PoisonedLock
    // when poisoned; anything `work` throws poisons the lock and passes on.
    // Returned errors (values) do not poison: they are expected outcomes.
    template <class Work>
    auto with(Work&& work) -> std::invoke_result_t<Work, T&> {
        std::lock_guard lock(mutex_);
        if (poisoned_) throw PoisonedLock();
        try {
            return std::forward<Work>(work)(value_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // read and written only under mutex_
    T value_;
};

}  // namespace ffi
