// Device calls through the shared library where no usbmuxd runs: the future is
// driven on a pool and ends with the operation's CoreError.
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "core_client/device.h"
#include "core_client/future_driver.h"

using namespace core_client;

TEST(DeviceCalls, WithoutUsbmuxdTheListingFailsAsCoreError) {
    if (std::filesystem::exists("/var/run/usbmuxd")) GTEST_SKIP() << "a usbmuxd runs on this machine";
    ThreadPool pool(1);
    auto listed = list_devices(pool);
    auto details = device_info("00008030-001A", pool);
    try {
        listed.get();
        ADD_FAILURE() << "listing succeeded without usbmuxd";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Case::Other);
        EXPECT_NE(e.message().find("usbmuxd unavailable"), std::string::npos) << e.message();
    }
    EXPECT_THROW(details.get(), CoreError);
    EXPECT_EQ(detail::parked_calls(), 0u);
}
