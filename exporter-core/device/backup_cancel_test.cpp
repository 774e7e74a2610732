/*
 * Checks that cancelling wakes waiters once, that an ended subscription stays quiet, that losing
 * the last token copy counts as the end of waiting, and that a device can be claimed again once
 * its claim has gone.
 */
#include "device/backup_cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "device/backup_claim.h"

namespace device {
namespace {

TEST(CancelToken, CancelFromAnotherThreadWakesEverySubscriberOnce) {
    CancelToken token;
    CancelToken copy = token;
    std::atomic<int> woken{0};
    auto first = token.subscribe([&] { ++woken; });
    auto second = copy.subscribe([&] { ++woken; });
    EXPECT_FALSE(CancelToken::over(first));
    std::thread canceller([copy] {
        copy.cancel();
        copy.cancel();
    });
    canceller.join();
    // Two subscribers and two cancel() calls still give 2, since the second call finds the flag
    // set and returns.
    EXPECT_EQ(woken, 2);
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_TRUE(CancelToken::over(first));
    // A token cancelled before anyone waits ends the wait at once.
    bool at_once = false;
    auto late = token.subscribe([&] { at_once = true; });
    EXPECT_TRUE(at_once);
}

TEST(CancelToken, AnEndedSubscriptionIsNotWokenAndTheLastCopyGoingEndsWaits) {
    std::optional<CancelToken> token(std::in_place);
    int woken = 0;
    {
        auto gone = token->subscribe([&] { ++woken; });
    }
    auto waiting = token->subscribe([&] { ++woken; });
    token.reset();
    // `gone` left the map at the end of its scope, so just `waiting` counts.
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(CancelToken::over(waiting));
}

TEST(BackupClaim, ASecondBackupOfTheSamePhoneFailsAtOnce) {
    auto first = BackupClaim::acquire("UDID");
    ASSERT_TRUE(first.has_value());
    auto second = BackupClaim::acquire("UDID");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), error::Error::device("a backup of this device is already running"));
    EXPECT_TRUE(BackupClaim::acquire("OTHER").has_value());
    // Assigning an error destroys the claim held in `first`, which frees "UDID".
    first = fail(error::Error::cancelled());  // the first backup ends
    EXPECT_TRUE(BackupClaim::acquire("UDID").has_value());
}

}  // namespace
}  // namespace device
