#include "export/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace export_ {
namespace {

using namespace std::chrono_literals;

// Tasks that wait for each other's ends, so that they finish in an order
// the test chooses whatever the threads do.
class Finishes {
public:
    void finished(std::size_t k) {
        {
            std::lock_guard lock(mutex_);
            order_.push_back(k);
        }
        changed_.notify_all();
    }
    // Waits until `count` tasks have finished; false after a long wait.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return order_.size() >= count; });
    }
    std::vector<std::size_t> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::size_t> order_;
};

TEST(OrderedWork, ResultsComeInOrderWhateverOrderTheTasksEnd) {
    // Task 0 ends only after tasks 1 to 3, and task 4 after 5 to 7.
    Finishes finishes;
    OrderedWork<std::string> work(
        12,
        [&](std::size_t k) {
            if (k % 4 == 0 && k < 8)
                EXPECT_TRUE(finishes.wait_for(k + 3)) << k;
            finishes.finished(k);
            return "task " + std::to_string(k);
        },
        4, 8);
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(work.next(), "task " + std::to_string(k));
    EXPECT_EQ(work.taken(), 12u);
    const std::vector<std::size_t> order = finishes.order();
    ASSERT_EQ(order.size(), 12u);
    EXPECT_NE(order.front(), 0u);
    EXPECT_THROW(work.next(), std::logic_error);
}

TEST(OrderedWork, NeverRunsMoreThanTheBoundAhead) {
    constexpr std::size_t kAhead = 3;
    std::atomic<std::size_t> consumed = 0;
    std::atomic<std::size_t> farthest = 0;  // most a task started past those consumed
    OrderedWork<std::size_t> work(
        200,
        [&](std::size_t k) {
            const std::size_t seen = consumed.load();
            std::size_t past = k > seen ? k - seen : 0;
            for (std::size_t old = farthest.load(); past > old && !farthest.compare_exchange_weak(old, past);) {
            }
            return k;
        },
        4, kAhead);
    for (std::size_t k = 0; k < 200; ++k) {
        EXPECT_EQ(work.next(), k);
        ++consumed;
    }
    // Task k starts once k - kAhead has been taken, which the test counts
    // just after.
    EXPECT_LE(farthest.load(), kAhead);
}

TEST(OrderedWork, AFailureComesOutInItsPlace) {
    // Task 3 throws at once; task 1 ends only after it. Results as values
    // (task 2's error here) are just results.
    Finishes finishes;
    OrderedWork<std::optional<int>> work(
        8,
        [&](std::size_t k) -> std::optional<int> {
            if (k == 1)
                EXPECT_TRUE(finishes.wait_for(1));
            if (k == 3) {
                finishes.finished(k);
                throw std::runtime_error("task 3 failed");
            }
            if (k == 2)
                return std::nullopt;
            return static_cast<int>(k);
        },
        4, 4);
    EXPECT_EQ(work.next(), 0);
    EXPECT_EQ(work.next(), 1);
    EXPECT_EQ(work.next(), std::nullopt);
    try {
        work.next();
        ADD_FAILURE() << "task 3's failure was not thrown";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "task 3 failed");
    }
    EXPECT_EQ(work.taken(), 4u);
}

TEST(OrderedWork, EndingEarlyStartsNoMoreTasksAndWaitsForTheRunningOnes) {
    std::atomic<int> running = 0;
    std::atomic<int> started = 0;
    {
        OrderedWork<int> work(
            1000,
            [&](std::size_t k) {
                ++started;
                ++running;
                std::this_thread::sleep_for(1ms);
                --running;
                return static_cast<int>(k);
            },
            4, 16);
        EXPECT_EQ(work.next(), 0);
    }
    EXPECT_EQ(running.load(), 0);
    // Task 17 is the farthest one that could start after task 0 was taken.
    EXPECT_LE(started.load(), 17);
}

TEST(OrderedWork, AWorkerRunsOneTaskAtATime) {
    // What a task keeps per worker is its own while it runs: no two tasks
    // of one worker overlap, and every worker number is below the threads.
    constexpr std::size_t kThreads = 3;
    std::atomic<int> busy[kThreads] = {};
    std::atomic<bool> overlap = false;
    std::atomic<bool> out_of_range = false;
    OrderedWork<std::size_t> work(
        300,
        [&](std::size_t k, std::size_t worker) {
            if (worker >= kThreads) {
                out_of_range = true;
                return k;
            }
            if (++busy[worker] != 1)
                overlap = true;
            std::this_thread::sleep_for(std::chrono::microseconds(k % 7 * 50));
            --busy[worker];
            return k;
        },
        kThreads, 8);
    for (std::size_t k = 0; k < 300; ++k)
        EXPECT_EQ(work.next(), k);
    EXPECT_FALSE(out_of_range.load());
    EXPECT_FALSE(overlap.load());
}

TEST(OrderedWork, FewerTasksThanThreadsAndNoneAtAll) {
    OrderedWork<int> none(0, [](std::size_t) -> int { throw std::logic_error("no task should run"); }, 4, 16);
    EXPECT_THROW(none.next(), std::logic_error);

    OrderedWork<int> one(1, [](std::size_t k) { return static_cast<int>(k) + 7; }, 4, 0);
    EXPECT_EQ(one.next(), 7);
}

}  // namespace
}  // namespace export_
