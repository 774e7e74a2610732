// Device calls through the caller library against the simulated iPhone: the
// futures are polled on a pool of one thread, so a call that waits on the
// phone must not hold that thread.
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "core_client/device.h"
#include "core_client/future_driver.h"
#include "device_client.h"
#include "simphone/simphone.h"

using namespace std::chrono_literals;
using namespace core_client;
using simphone::Phone;

namespace {

constexpr const char* kUdid = "00008030-001A2B3C4D5E802E";

const simphone::PairingIdentities& identities() {
    static const auto ids = simphone::PairingIdentities::generate();
    return ids;
}

class SimulatedPhone : public ::testing::Test {
protected:
    void SetUp() override {
        device::ClientConfig config;
        config.usbmuxd_socket = sim->socket_path();
        config.usbmuxd_limit = 10s;
        config.lockdown_limit = 120s;
        config.handshake_limit = 10s;
        ffi::use_device_client(config, 20ms);
        sim->add_paired_phone({7, kUdid, "USB"}, identities());
        sim->add_entry({8, "unpaired-phone", "Network"});
        sim->with_phone(kUdid, simphone::set_sample_details);
    }
    void TearDown() override {
        if (sim) {
            EXPECT_TRUE(sim->wait_until_all_closed()) << "a connection was left open";
        }
        EXPECT_EQ(detail::parked_calls(), 0u);
    }

    // Bounded so that a held thread fails the test instead of hanging it.
    template <class T>
    T within_limit(std::future<T>& result) {
        if (result.wait_for(60s) != std::future_status::ready) throw std::runtime_error("the call never completed");
        return result.get();
    }

    std::unique_ptr<simphone::Simulator> sim = std::make_unique<simphone::Simulator>();
    ThreadPool pool{1};
};

}  // namespace

TEST_F(SimulatedPhone, ListsAndDescribes) {
    auto listed = list_devices(pool);
    EXPECT_EQ(within_limit(listed), (std::vector<ConnectedDevice>{{kUdid, Transport::usb, true},
                                                                  {"unpaired-phone", Transport::network, false}}));
    auto details = device_info(kUdid, pool);
    EXPECT_EQ(within_limit(details),
              (DeviceInfo{kUdid, "Ada's iPhone", "F2LXK0ABCDEF", "iPhone14,5", "17.4.1", "21E237", true}));

    auto unpaired = device_info("unpaired-phone", pool);
    try {
        within_limit(unpaired);
        ADD_FAILURE() << "details of an unpaired phone";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Case::NotPaired);
    }
}

TEST_F(SimulatedPhone, AWaitingCallHoldsNoPoolThread) {
    // The phone never answers one value: reading the details waits on it (up
    // to a time limit far beyond this test) while listings go through the
    // pool's one thread.
    sim->with_phone(kUdid, [](Phone& phone) { phone.hang_on_value("", "ProductType"); });
    auto details = device_info(kUdid, pool);
    ASSERT_TRUE(sim->wait_for_request("lockdown", "GetValue", 60s));
    for (int round = 0; round < 3; ++round) {
        auto listed = list_devices(pool);
        EXPECT_EQ(within_limit(listed).size(), 2u);
    }
    EXPECT_NE(details.wait_for(0s), std::future_status::ready) << "the details ended before the phone answered";
    EXPECT_EQ(detail::parked_calls(), 1u) << "the waiting call is parked with the core, not on a thread";
    // The phone goes away: the waiting read fails and the call completes.
    sim.reset();
    auto info = within_limit(details);
    EXPECT_EQ(info.name, "Ada's iPhone");
    EXPECT_EQ(info.productType, "");
}
