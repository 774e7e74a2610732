// Where the application runs the polls of the core's futures: a shared pool of
// threads. No poll ever runs on the main thread, and no thread waits between
// two polls of one call.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace core_client {

class Executor {
public:
    virtual ~Executor() = default;
    // Runs `task` later on a thread of the executor; never inside this call.
    virtual void post(std::function<void()> task) = 0;
};

// A fixed set of threads taking tasks in order; the destructor finishes the
// queued tasks, then joins.
class ThreadPool final : public Executor {
public:
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(std::function<void()> task) override;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace core_client
