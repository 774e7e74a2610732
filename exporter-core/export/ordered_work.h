// Numbered tasks run on a few threads, their results taken in number order.
//
// Task k runs on one of the pool's threads, and is told which (a worker
// number), so that what a task needs for itself alone (a typesetter, say)
// can be kept per worker: one worker runs one task at a time. `next` hands
// the results back
// as 0, 1, 2, ..., waiting for the one due. The threads run at most `ahead`
// tasks past the result due next, so that what waits to be taken (and what
// the running tasks hold) stays bounded however many tasks there are. What
// a task throws is caught on its thread and thrown again by the `next` that
// hands its result back, so failures come out in order too: a later task
// that failed first is not seen before the earlier results.
//
// Destroying the work (also while an exception from `next` unwinds) starts
// no further task and waits for the running ones; the task function and
// what it borrows must outlive it. `next` is for one thread, the owner's.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace export_ {

template <typename T>
class OrderedWork {
public:
    // Task k run by worker w (0 <= w < the number of threads).
    using Task = std::function<T(std::size_t k, std::size_t worker)>;

    // Runs task(0, w) to task(count - 1, w) on `threads` threads (at least
    // one, never more than there are tasks), at most `ahead` (at least
    // one) past the result due next.
    OrderedWork(std::size_t count, Task task, std::size_t threads, std::size_t ahead)
        : count_(count), ahead_(std::max<std::size_t>(ahead, 1)), task_(std::move(task)), slots_(ahead_) {
        const std::size_t n = std::min(std::max<std::size_t>(threads, 1), count_);
        threads_.reserve(n);
        try {
            for (std::size_t worker = 0; worker < n; ++worker)
                threads_.emplace_back([this, worker] { work(worker); });
        } catch (...) {
            stop();
            throw;
        }
    }
    // The same for tasks that need not know their worker.
    OrderedWork(std::size_t count, std::function<T(std::size_t k)> task, std::size_t threads, std::size_t ahead)
        : OrderedWork(
              count, [task = std::move(task)](std::size_t k, std::size_t) { return task(k); }, threads, ahead) {}
    ~OrderedWork() { stop(); }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // How many results `next` has handed back (or thrown).
    std::size_t taken() const { return taken_; }

    // The result of the task due next, waiting for it; throws what that
    // task threw. Calling it once all results are taken is a logic error.
    T next() {
        if (taken_ >= count_)
            throw std::logic_error("no task left to take");
        Slot& slot = slots_[taken_ % ahead_];
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slot.done; });
        std::optional<T> result = std::move(slot.result);
        const std::exception_ptr failure = slot.failure;
        slot = Slot{};
        ++taken_;
        lock.unlock();
        changed_.notify_all();
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }

private:
    // The place of task k is slot k % ahead: a task starts only while its
    // slot is free, since it is at most `ahead` past the one due.
    struct Slot {
        bool done = false;
        std::optional<T> result;
        std::exception_ptr failure;
    };

    void work(std::size_t worker) {
        for (;;) {
            std::size_t k;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || started_ >= count_ || started_ < taken_ + ahead_; });
                if (stop_ || started_ >= count_)
                    return;
                k = started_++;
            }
            std::optional<T> result;
            std::exception_ptr failure;
            try {
                result.emplace(task_(k, worker));
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                Slot& slot = slots_[k % ahead_];
                slot.result = std::move(result);
                slot.failure = failure;
                slot.done = true;
            }
            changed_.notify_all();
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
    }

    const std::size_t count_;
    const std::size_t ahead_;
    const Task task_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;      // under mutex_
    std::size_t started_ = 0;      // under mutex_: the next task a thread takes up
    std::size_t taken_ = 0;        // written by `next` under mutex_
    bool stop_ = false;            // under mutex_
    std::vector<std::thread> threads_;
};

}  // namespace export_
