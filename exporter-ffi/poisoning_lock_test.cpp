/*
 * Drives one lock through a normal call, a throwing call and the refusals that must follow it.
 */
#include "poisoning_lock.h"

#include <gtest/gtest.h>

using ffi::PoisonedLock;
using ffi::PoisoningLock;

TEST(PoisoningLock, AFailureWhileHeldPoisonsForGood) {
    PoisoningLock<int> lock(1);
    EXPECT_EQ(lock.with([](int& v) { return ++v; }), 2);
    EXPECT_THROW(lock.with([](int&) -> int { throw std::runtime_error("callback failed"); }), std::runtime_error);
    // The second round shows that a refusal leaves the poison set.
    for (int i = 0; i < 2; ++i) EXPECT_THROW(lock.with([](int& v) { return v; }), PoisonedLock);
    // A poisoned lock is released: this would deadlock otherwise.
    EXPECT_THROW(lock.with([](int& v) { return v; }), PoisonedLock);
}
