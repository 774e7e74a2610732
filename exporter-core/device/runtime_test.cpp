/*
 * Exercises tasks in two ways: polled by hand with a Waker that the test makes, or run to
 * completion by block_on. Polling by hand exposes the steps between, where an empty result means
 * that the task is still waiting. The two small coroutines at the top supply known results, 7 and
 * 8, for the tests that follow.
 */
#include "device/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace device {
namespace {

Task<int> immediate() { co_return 7; }

Task<int> nested() {
    int a = co_await immediate();
    co_await Sleep(1ms);
    co_return a + 1;
}

TEST(Runtime, TaskThatNeedsNoWaitFinishesInItsFirstPoll) {
    auto task = immediate();
    // A task that never suspends has no reason to call its waker, so a call here fails the test.
    Context cx{Waker([] { FAIL() << "no wake expected"; })};
    auto value = task.poll(cx);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);
}

TEST(Runtime, TimerWakesThePoller) {
    struct Park {
        std::mutex mutex;
        std::condition_variable cv;
        int wakes = 0;
    } park;
    auto task = nested();
    Context cx{Waker([&] {
        std::lock_guard lock(park.mutex);
        ++park.wakes;
        park.cv.notify_all();
    })};
    auto value = task.poll(cx);
    while (!value) {
        {
            std::unique_lock lock(park.mutex);
            // The count is checked under the mutex, so a wake that lands between the poll and this
            // wait isn't lost.
            park.cv.wait(lock, [&] { return park.wakes > 0; });
            park.wakes = 0;
        }
        value = task.poll(cx);
    }
    EXPECT_EQ(*value, 8);
}

TEST(Runtime, RaceTakesTheFirstToFinishAndDropsTheOther) {
    auto r = block_on(race(Sleep(10s), nested()));
    // Index 1 is the second argument: nested() sleeps 1 ms against 10 s.
    ASSERT_EQ(r.index(), 1u);
    EXPECT_EQ(std::get<1>(r), 8);
}

TEST(Runtime, BlockingWorkRunsOffTheCallingThread) {
    auto caller = std::this_thread::get_id();
    auto worker = block_on(spawn_blocking([] { return std::this_thread::get_id(); }));
    EXPECT_NE(worker, caller);
}

Task<bool> wait_cancelled(Watch<bool>::Receiver rx) {
    auto seen = co_await rx.wait_for([](bool v) { return v; });
    co_return seen.value.value_or(false);
}

TEST(Runtime, WatchWakesAWaiterFromAnotherThread) {
    Watch<bool>::Sender tx(false);
    auto waiting = wait_cancelled(tx.subscribe());
    std::thread canceller([&] {
        std::this_thread::sleep_for(5ms);
        tx.send(true);
    });
    EXPECT_TRUE(block_on(std::move(waiting)));
    canceller.join();
}

TEST(Runtime, WatchWaitEndsWhenTheLastSenderGoes) {
    std::optional<Watch<bool>::Sender> tx(std::in_place, false);
    auto waiting = wait_cancelled(tx->subscribe());
    Context cx{Waker([] {})};
    EXPECT_FALSE(waiting.poll(cx));
    {
        // The copy keeps one sender alive past the reset, so the wait goes on until the closing
        // brace. It then ends without a value, which value_or turns into false.
        Watch<bool>::Sender copy(*tx);
        tx.reset();
        EXPECT_FALSE(waiting.poll(cx));
    }
    auto r = waiting.poll(cx);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
}

}  // namespace
}  // namespace device
