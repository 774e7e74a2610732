// Device calls through the shared library where no usbmuxd runs: the futures
// are driven on a pool; with no daemon no phone is listed, and a call for a
// phone ends with the operation's CoreError.
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "core_client/device.h"
#include "core_client/future_driver.h"

using namespace core_client;

TEST(DeviceCalls, WithoutUsbmuxdNoPhoneIsListedAndAPhonesDetailsFail) {
    if (std::filesystem::exists("/var/run/usbmuxd")) GTEST_SKIP() << "a usbmuxd runs on this machine";
    ThreadPool pool(1);
    auto listed = list_devices(pool);
    auto details = device_info("00008030-001A", pool);
    EXPECT_TRUE(listed.get().empty());
    try {
        details.get();
        ADD_FAILURE() << "details read without usbmuxd";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Case::Other);
        EXPECT_NE(e.message().find("cannot connect to /var/run/usbmuxd"), std::string::npos) << e.message();
    }
    EXPECT_EQ(detail::parked_calls(), 0u);
}
