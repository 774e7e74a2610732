/*
 * Runs a future of the core as a chain of short executor tasks that hand one shared call object
 * along. drive posts the first poll, each poll leaves the call in a process-wide table, and resume
 * takes it out again and posts the next step. Whoever holds the shared pointer, a queued task or
 * the table, keeps the call alive, so the chain needs no other owner.
 */
#include "core_client/future_driver.h"

#include <mutex>
#include <unordered_map>

#include "core_client/status.h"

namespace core_client::detail {
namespace {

class AsyncCall;

// The continuations parked with the core, by the handle given to its poll.
class Continuations {
public:
    std::uint64_t park(std::shared_ptr<AsyncCall> call) {
        std::lock_guard lock(mutex_);
        // Handles count up from 1 and are not handed out again, so a late resume cannot reach the
        // call of another poll.
        const auto handle = next_++;
        calls_.emplace(handle, std::move(call));
        return handle;
    }
    std::shared_ptr<AsyncCall> take(std::uint64_t handle) {
        std::lock_guard lock(mutex_);
        auto it = calls_.find(handle);
        // A handle that was already taken gives null, so resuming twice with one handle acts once.
        if (it == calls_.end()) return nullptr;
        auto call = std::move(it->second);
        calls_.erase(it);
        return call;
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<AsyncCall>> calls_;
    std::uint64_t next_ = 1;
};

Continuations& continuations() {
    static Continuations table;
    return table;
}

class AsyncCall : public std::enable_shared_from_this<AsyncCall> {
public:
    AsyncCall(MessageCoreFuture future, const FutureEntries& entries, Executor& executor, Finished finished)
        : future_(future), entries_(entries), executor_(executor), finished_(std::move(finished)) {}

    // One poll; returns as soon as the core has run the operation as far as
    // it can without waiting.
    void poll() {
        // Park before polling: the core may resume inside the poll, and resume must already find
        // the handle in the table.
        const auto handle = continuations().park(shared_from_this());
        entries_.poll(future_, &AsyncCall::resume, handle);
    }

    // Takes the outcome and releases the future, whatever the outcome.
    void finish() {
        CallStatus status;
        Bytes bytes;
        if (entries_.complete_buffer) bytes = take_buffer(entries_.complete_buffer(future_, status.get()));
        else entries_.complete_void(future_, status.get());
        // The future is freed before the callback runs, also when the status holds an error.
        entries_.free(future_);
        try {
            status.check();
        } catch (...) {
            finished_({}, std::current_exception());
            return;
        }
        // Outside the try, so an exception thrown by the callback itself cannot lead to a second
        // call of it.
        finished_(std::move(bytes), nullptr);
    }

    // The continuation given to the core: any thread, maybe inside poll.
    static void resume(std::uint64_t handle, std::int8_t code) {
        auto call = continuations().take(handle);
        if (!call) return;
        auto& executor = call->executor_;
        // Posting instead of calling keeps polls from nesting when the core resumes inside one.
        // Code 1 polls again; any other code finishes.
        if (code == 1) executor.post([call] { call->poll(); });
        else executor.post([call] { call->finish(); });
    }

private:
    MessageCoreFuture future_;
    // Held by reference, like the executor below: both must outlive the call.
    const FutureEntries& entries_;
    Executor& executor_;
    Finished finished_;
};

}  // namespace

const FutureEntries buffer_entries{message_core_future_poll_buffer, message_core_future_complete_buffer, nullptr,
                                   message_core_future_free_buffer};
const FutureEntries void_entries{message_core_future_poll_void, nullptr, message_core_future_complete_void,
                                 message_core_future_free_void};

void drive(MessageCoreFuture future, const FutureEntries& entries, Executor& executor, Finished finished) {
    // Without a future there is nothing to poll or free, so the callback runs right here, on the
    // caller's thread, before drive returns.
    if (!future) {
        finished({}, std::make_exception_ptr(InternalError("the core could not create the call's future")));
        return;
    }
    auto call = std::make_shared<AsyncCall>(future, entries, executor, std::move(finished));
    executor.post([call] { call->poll(); });
}

std::size_t parked_calls() { return continuations().size(); }

}  // namespace core_client::detail
