// Polled futures: how the asynchronous device operations cross the boundary.
//
// The core runs no device operation on a thread of its own. An async entry
// returns a future; each poll runs the operation on the caller's thread until
// it has to wait, and the continuation that the caller gave is called with
// `wake` when polling again may make progress, or with `ready` once the
// outcome exists (or never will). The caller then completes the future (takes
// the outcome) and frees it.
//
// Two locks, never held together:
//  - the scheduler's, around the parked continuation and its wake state;
//  - the body's, around the operation and its outcome.
// Continuations are always called with neither lock held, so a caller may
// poll again from inside one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "device/runtime.h"
#include "message_core.h"

namespace ffi {

enum class PollCode : std::int8_t { ready = 0, wake = 1 };

// Where one future's wakes and the caller's continuation meet.
class Scheduler {
public:
    enum class State { idle, woken_early, closed, parked };

    // Parks the caller's continuation until the next wake. A wake that came
    // before the store is not lost: the continuation is called at once.
    void store(MessageCoreContinuation continuation, std::uint64_t data);
    // Callable from any thread, any number of times.
    void wake();
    // For good: every later store is answered with ready.
    void cancel();

    State state() const;

private:
    mutable std::mutex mutex_;
    State state_ = State::idle;
    MessageCoreContinuation continuation_ = nullptr;
    std::uint64_t data_ = 0;
};

// How an operation ended, or that it has not yet, or that its outcome was
// taken. A value holds the result's serialized form (nothing for an operation
// without a result); a failure holds code 1 with a CoreError or code 2 with a
// message.
struct Outcome {
    enum class Kind { none, value, failure, taken };
    Kind kind = Kind::none;
    std::int8_t code = 0;
    std::vector<std::uint8_t> bytes;

    static Outcome value(std::vector<std::uint8_t> bytes) { return {Kind::value, 0, std::move(bytes)}; }
    static Outcome failure(std::int8_t code, std::vector<std::uint8_t> bytes) {
        return {Kind::failure, code, std::move(bytes)};
    }
    static Outcome unexpected(std::string_view message) {
        return failure(2, std::vector<std::uint8_t>(message.begin(), message.end()));
    }
};

// The work behind one future.
class Operation {
public:
    virtual ~Operation() = default;
    // Runs until the operation has to wait (nothing) or is done (its value or
    // its code-1 failure). An unexpected failure is thrown.
    virtual std::optional<Outcome> step(device::Context& cx) = 0;
};

// One call's future; its handle is its address (see objects.h).
struct FutureState {
    explicit FutureState(std::unique_ptr<Operation> op) : operation(std::move(op)) {}
    explicit FutureState(Outcome finished) : outcome(std::move(finished)) {}

    // Wakers share the scheduler, so one that fires after the future is gone
    // touches nothing but a closed scheduler.
    std::shared_ptr<Scheduler> scheduler = std::make_shared<Scheduler>();
    std::mutex body_mutex;
    std::unique_ptr<Operation> operation;  // absent once finished or released
    Outcome outcome;
};

// A new future over `operation`, not yet started, with scheduler idle.
MessageCoreFuture make_future(std::unique_ptr<Operation> operation) noexcept;
// A future that has already ended (an argument that could not be taken).
MessageCoreFuture make_finished_future(Outcome outcome) noexcept;

// The protocol; the _buffer and _void entries share it.
void poll_future(MessageCoreFuture future, MessageCoreContinuation continuation, std::uint64_t data) noexcept;
// The value's bytes (empty for nothing); the status set on failure.
std::vector<std::uint8_t> complete_future(MessageCoreFuture future, MessageCoreCallStatus* status) noexcept;
void free_future(MessageCoreFuture future) noexcept;

namespace test_seams {
// What each step calls first to have the device runtime running; it throws
// when the runtime cannot start. Tests put another one in place to see a
// runtime that cannot start; gives the one replaced.
using RuntimeStarter = void (*)();
RuntimeStarter replace_runtime_starter(RuntimeStarter starter);
}  // namespace test_seams

}  // namespace ffi
