// Qt Test's QTRY_* waits report a failure to Qt Test's own runner, which a
// GoogleTest program never starts: a wait that ran out would return from the
// test and leave it passing. Every GoogleTest program of the window includes
// this header first (the build forces it), so the same waits fail the
// GoogleTest test that made them.
#pragma once

#include <QTest>
#include <gtest/gtest.h>

#undef QTRY_VERIFY
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_COMPARE
#undef QTRY_COMPARE_WITH_TIMEOUT

#define QTRY_VERIFY_WITH_TIMEOUT(condition, timeout) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, timeout)) << "never held: " #condition
#define QTRY_VERIFY(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 5000)
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                   \
    do {                                                                       \
        (void)QTest::qWaitFor([&] { return bool((actual) == (expected)); }, timeout); \
        ASSERT_EQ(actual, expected);                                           \
    } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
