/*
 * Exercises the pools with real threads, holding work on a flag until the test releases it, then
 * checks how capture() turns exceptions into values. Deliveries run only while the main thread's
 * event loop turns.
 */
#include "process/worker_pools.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

#include "shared/outcome.h"

namespace qv {
namespace {

TEST(WorkerPools, WorkRunsOffTheMainThreadAndDeliversOnIt) {
    WorkerPools pools;
    QObject context;
    // Needs no atomic: the queued delivery orders the worker's write before the main thread's
    // read.
    QThread* workThread = nullptr;
    QThread* deliverThread = nullptr;
    int delivered = 0;
    pools.run(WorkKind::userInitiated, &context, [&] {
        workThread = QThread::currentThread();
        return 42;
    }, [&](int value) {
        deliverThread = QThread::currentThread();
        delivered = value;
    });
    QTRY_COMPARE(delivered, 42);
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(deliverThread, QThread::currentThread());
}

TEST(WorkerPools, AResultForADestroyedContextIsDropped) {
    WorkerPools pools;
    auto context = std::make_unique<QObject>();
    std::atomic<bool> release = false;
    bool delivered = false;
    pools.run(WorkKind::utility, context.get(), [&] {
        while (!release) QThread::msleep(1);
        return 1;
    }, [&](int) { delivered = true; });
    // The work cannot return before release is set, so the context is gone before a delivery is
    // queued.
    context.reset();
    release = true;
    ASSERT_TRUE(pools.drain(std::chrono::seconds(5)));
    // Drain waits for the work, not for its delivery; without these turns the test would pass with
    // the delivery still queued.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST(WorkerPools, DrainGivesUpAtItsBound) {
    WorkerPools pools;
    std::atomic<bool> release = false;
    pools.post(WorkKind::device, [&] {
        while (!release) QThread::msleep(1);
    });
    QThread::msleep(20);
    EXPECT_FALSE(pools.drain(std::chrono::milliseconds(50)));
    release = true;
    // The drain that gave up left the work running, so this one waits for that same work.
    EXPECT_TRUE(pools.drain(std::chrono::seconds(5)));
}

TEST(Outcome, CaptureCarriesTheCoreErrorAndOtherExceptionsAsValues) {
    using core_client::CoreError;
    // The return type is spelled out because a body that only throws would deduce void.
    const auto wrong = capture([]() -> int { throw CoreError(CoreError::Case::WrongPassword, ""); });
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(isCase(wrong.error(), CoreError::Case::WrongPassword));

    const auto internal = capture([]() -> int { throw std::runtime_error("broken"); });
    ASSERT_FALSE(internal);
    EXPECT_EQ(std::get<InternalFailure>(internal.error()).detail, "broken");

    EXPECT_EQ(capture([] { return 7; }).value(), 7);
    EXPECT_TRUE(capture([] {}).has_value());
}

}  // namespace
}  // namespace qv
