/*
 * Drives asynchronous operations by at most one step per poll, on the polling thread, and holds
 * the outcome until the caller takes it. poll_future steps the operation under body_mutex, then
 * either answers ready or gives the continuation to the Scheduler, where a wake from the
 * operation's waker finds it. complete_future takes the outcome once, and free_future closes the
 * scheduler and drops whatever is left. The exported _buffer and _void entries are thin wrappers
 * over these functions.
 */
#include "future.h"

#include <atomic>
#include <exception>
#include <utility>

#include "buffer.h"
#include "frame.h"
#include "objects.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace ffi {
namespace {

// A continuation call picked while the scheduler's mutex is held and made after it is released.
// The default one has no continuation and does nothing, so every path can end with call().
struct Call {
    MessageCoreContinuation continuation = nullptr;
    std::uint64_t data = 0;
    PollCode code = PollCode::ready;
    void operator()() const {
        if (continuation) continuation(data, static_cast<std::int8_t>(code));
    }
};

// A reference for the length of one entry call.
Ref<FutureState> borrow(MessageCoreFuture future) {
    // The clone is what this Ref gives back at the end, so the handle's own reference stays in
    // place until free_future adopts it.
    return Ref<FutureState>::adopt(Ref<FutureState>::clone(future));
}

void start_device_runtime() { device::Runtime::get(); }

std::atomic<test_seams::RuntimeStarter> runtime_starter{&start_device_runtime};

// Runs one step of the operation on this thread, inside the device runtime,
// with a waker bound to the future. Called with the body's lock held.
void run_step(FutureState& state) {
    try {
        runtime_starter.load()();  // throws when it cannot start; the next step tries again
        // The waker holds the scheduler, not the FutureState, so an operation that keeps its waker
        // does not keep its own future alive.
        device::Context cx{device::Waker([scheduler = state.scheduler] { scheduler->wake(); })};
        if (auto finished = state.operation->step(cx)) {
            state.outcome = std::move(*finished);
            state.operation.reset();
        }
        return;
    } catch (const std::exception& failure) {
        // An exception becomes a code 2 outcome, so the poll answers ready and the caller learns
        // of it on completing.
        state.outcome = Outcome::unexpected(failure.what());
    } catch (...) {
        state.outcome = Outcome::unexpected("Unknown panic!");
    }
    state.operation.reset();
}

}  // namespace

void Scheduler::store(MessageCoreContinuation continuation, std::uint64_t data) {
    Call call;
    {
        std::lock_guard lock(mutex_);
        switch (state_) {
        case State::idle:
            state_ = State::parked;
            continuation_ = continuation;
            data_ = data;
            break;
        case State::woken_early:
            state_ = State::idle;
            call = {continuation, data, PollCode::wake};
            break;
        case State::closed:
            call = {continuation, data, PollCode::ready};
            break;
        case State::parked:
            // The older continuation is woken rather than dropped, so its caller is not left
            // waiting: storing data 1 and then 2 calls 1 with wake and parks 2.
            call = {continuation_, data_, PollCode::wake};
            continuation_ = continuation;
            data_ = data;
            break;
        }
    }
    call();
}

void Scheduler::wake() {
    Call call;
    {
        std::lock_guard lock(mutex_);
        switch (state_) {
        case State::parked:
            // Clearing the continuation as it is taken means one store leads to one call, however
            // many wakes follow.
            call = {std::exchange(continuation_, nullptr), std::exchange(data_, 0), PollCode::wake};
            state_ = State::idle;
            break;
        case State::idle:
            // The wake came before the continuation, for instance during a step; store will find
            // this state and call back at once.
            state_ = State::woken_early;
            break;
        case State::woken_early:
        case State::closed:
            break;
        }
    }
    call();
}

void Scheduler::cancel() {
    Call call;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::parked) call = {std::exchange(continuation_, nullptr), std::exchange(data_, 0), PollCode::ready};
        state_ = State::closed;
    }
    call();
}

Scheduler::State Scheduler::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

MessageCoreFuture make_future(std::unique_ptr<Operation> operation) noexcept {
    try {
        // Allocation may throw, and this function is noexcept, so the caller gets a null future
        // instead.
        return Ref<FutureState>::make(std::move(operation)).into_handle();
    } catch (...) {
        return nullptr;
    }
}

MessageCoreFuture make_finished_future(Outcome outcome) noexcept {
    try {
        return Ref<FutureState>::make(std::move(outcome)).into_handle();
    } catch (...) {
        return nullptr;
    }
}

void poll_future(MessageCoreFuture future, MessageCoreContinuation continuation, std::uint64_t data) noexcept {
    auto state = borrow(future);
    // Once free_future has closed the scheduler, a poll made through another reference answers
    // ready without touching the operation.
    if (state->scheduler->state() == Scheduler::State::closed) {
        Call{continuation, data, PollCode::ready}();
        return;
    }
    bool ready = false;
    {
        std::lock_guard lock(state->body_mutex);
        if (state->outcome.kind == Outcome::Kind::none && state->operation) run_step(*state);
        // An outcome already taken also counts as ready, because no later poll could bring one.
        ready = state->outcome.kind != Outcome::Kind::none || !state->operation;
    }
    // The body lock is released by now, so a wake may slip in before store; the scheduler keeps it
    // as woken_early.
    if (ready) Call{continuation, data, PollCode::ready}();
    else state->scheduler->store(continuation, data);
}

std::vector<std::uint8_t> complete_future(MessageCoreFuture future, MessageCoreCallStatus* status) noexcept {
    auto state = borrow(future);
    std::lock_guard lock(state->body_mutex);
    // Leaving taken behind makes a second complete end with code 3 instead of giving the same
    // bytes twice.
    Outcome outcome = std::exchange(state->outcome, Outcome{Outcome::Kind::taken});
    state->operation.reset();
    switch (outcome.kind) {
    case Outcome::Kind::value:
        return std::move(outcome.bytes);
    case Outcome::Kind::failure:
        set_status(status, outcome.code,
                   std::string_view(reinterpret_cast<const char*>(outcome.bytes.data()), outcome.bytes.size()));
        return {};
    case Outcome::Kind::none:
    case Outcome::Kind::taken:
        // Code 3 carries no message; the error buffer is left as the caller passed it.
        if (status) status->code = 3;
        return {};
    }
    return {};
}

void free_future(MessageCoreFuture future) noexcept {
    auto state = Ref<FutureState>::adopt(future);  // the reference the handle carried
    // Closing comes first, so a parked continuation is released without waiting for body_mutex,
    // which a running step may hold.
    state->scheduler->cancel();
    std::unique_ptr<Operation> dropped;
    {
        std::lock_guard lock(state->body_mutex);
        dropped = std::move(state->operation);
        state->outcome = Outcome{Outcome::Kind::taken};
    }
    // Dropped outside the lock: it may call back into the application (the
    // observer's free), which must be able to poll other futures.
}

namespace test_seams {
RuntimeStarter replace_runtime_starter(RuntimeStarter starter) { return runtime_starter.exchange(starter); }
}  // namespace test_seams

}  // namespace ffi

using namespace ffi;

QV_EXPORT void message_core_future_poll_buffer(MessageCoreFuture future, MessageCoreContinuation continuation,
                                               uint64_t data) {
    poll_future(future, continuation, data);
}

QV_EXPORT void message_core_future_poll_void(MessageCoreFuture future, MessageCoreContinuation continuation,
                                             uint64_t data) {
    poll_future(future, continuation, data);
}

QV_EXPORT MessageCoreByteBuffer message_core_future_complete_buffer(MessageCoreFuture future,
                                                                    MessageCoreCallStatus* status) {
    auto bytes = complete_future(future, status);
    // Success does not write the code, so the caller must pass a status whose code is 0, or the
    // value's bytes are dropped here.
    if (status && status->code != 0) return {0, 0, nullptr};
    return run_entry(status, [&] { return make_buffer(std::span<const std::uint8_t>(bytes)); });
}

QV_EXPORT void message_core_future_complete_void(MessageCoreFuture future, MessageCoreCallStatus* status) {
    complete_future(future, status);
}

QV_EXPORT void message_core_future_free_buffer(MessageCoreFuture future) { free_future(future); }

QV_EXPORT void message_core_future_free_void(MessageCoreFuture future) { free_future(future); }
