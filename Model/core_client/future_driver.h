// Drives one future of the core to its end on an executor:
//   poll on a pool thread, parking a continuation under a fresh handle; the
//   core resumes it (from any thread, possibly inside the poll) with wake,
//   and the call is polled again as a new task, or with ready, and the call
//   is completed and freed as a new task.
// No thread is held while the core waits.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>

#include "core_client/executor.h"
#include "core_client/records.h"
#include "message_core.h"

namespace core_client {

namespace detail {

// The entries of one kind of future.
struct FutureEntries {
    void (*poll)(MessageCoreFuture, MessageCoreContinuation, std::uint64_t);
    MessageCoreByteBuffer (*complete_buffer)(MessageCoreFuture, MessageCoreCallStatus*);  // or null
    void (*complete_void)(MessageCoreFuture, MessageCoreCallStatus*);                    // or null
    void (*free)(MessageCoreFuture);
};
extern const FutureEntries buffer_entries;
extern const FutureEntries void_entries;

// Called once with the result's bytes, or with what the status raised.
using Finished = std::function<void(Bytes bytes, std::exception_ptr failure)>;

// Starts driving `future` (created on the caller's thread) on `executor`.
void drive(MessageCoreFuture future, const FutureEntries& entries, Executor& executor, Finished finished);

// How many calls wait for the core right now (parked continuations).
std::size_t parked_calls();

}  // namespace detail

// Drives `future` and reads its result with `read` (bytes to T).
template <class T, class Read>
std::future<T> drive_future(MessageCoreFuture future, const detail::FutureEntries& entries, Executor& executor,
                            Read read) {
    auto promise = std::make_shared<std::promise<T>>();
    auto result = promise->get_future();
    detail::drive(future, entries, executor, [promise, read = std::move(read)](Bytes bytes, std::exception_ptr failure) {
        if (failure) {
            promise->set_exception(failure);
            return;
        }
        try {
            if constexpr (std::is_void_v<T>) {
                read(bytes);
                promise->set_value();
            } else {
                promise->set_value(read(bytes));
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return result;
}

}  // namespace core_client
