/*
 * Runs the whole pairing exchange against a simulated usbmuxd and phone. The fixture points the
 * client's configuration at the simulator's socket, and each test scripts the phone's answers with
 * enable_pairing before it calls pair. The coroutine is driven to its end on the test's thread,
 * after which the tests look at the returned error, the log of pair requests and the record that
 * was saved.
 */
#include "device/pair.h"

#include <gtest/gtest.h>

#include "device/details.h"
#include "device/records.h"
#include "simphone/pairing.h"
#include "simphone/simphone.h"

namespace device {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so requests and saved records do not carry over
// between tests. They do add up within one test that pairs several times.
class PairTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.usbmuxd_socket = sim.socket_path();
        sim.add_entry(simphone::Entry{7, "PHONE-1", "USB"});
        sim.with_phone("PHONE-1", [](simphone::Phone& p) { p.set_string("DeviceName", "Ada's iPhone"); });
    }

    // The resend time is the wait before asking again while the trust dialog is open. It is kept
    // to milliseconds so that the tests finish quickly.
    Result<void> pair_now(std::chrono::milliseconds resend = 20ms) {
        return block_on(pair("PHONE-1", config, resend));
    }
    // Looks through the simulator's list of usbmuxd requests, so a save attempt counts even if no
    // record came of it.
    bool saved_pair_record_requested() {
        for (const auto& e : sim.requests("usbmuxd"))
            if (e.name == "SavePairRecord") return true;
        return false;
    }

    simphone::Simulator sim;
    ClientConfig config;
};

TEST_F(PairTest, PairingWaitsThroughTheTrustDialogAndSavesTheRecord) {
    // Three pending answers and then the successful one make four requests in the log.
    auto log = simphone::enable_pairing(sim, "PHONE-1", {.pending = 3, .escrow_bag = simphone::Bytes{9, 8, 7}});
    auto paired = pair_now(30ms);
    ASSERT_TRUE(paired.has_value()) << paired.error();
    EXPECT_EQ(log->count(), 4);
    EXPECT_TRUE(log->problems.empty()) << log->problems.front();
    // Asked again only after the wait each time.
    for (std::size_t i = 1; i < log->requests.size(); ++i) EXPECT_GE(log->requests[i] - log->requests[i - 1], 30ms);

    auto stored = sim.pair_record("PHONE-1");
    ASSERT_TRUE(stored.has_value());
    auto record = PairRecord::parse(*stored);
    ASSERT_TRUE(record.has_value());
    // The phone and the stored record must agree on the host ID, or the phone would not recognise
    // this computer later.
    EXPECT_EQ(record->host_id, log->host_ids.at(0));
    EXPECT_EQ(record->system_buid, "SIM-SYSTEM-BUID");
    EXPECT_FALSE(record->host_private_key.empty());
    EXPECT_FALSE(record->root_private_key.empty());
    EXPECT_EQ(record->escrow_bag, (std::vector<std::uint8_t>{9, 8, 7}));
    std::string xml(stored->begin(), stored->end());
    // The phone's public key is part of the record sent to it, but not of the one kept by usbmuxd.
    EXPECT_EQ(xml.find("DevicePublicKey"), std::string::npos);

    // The saved record is then put to use: the listing must show the phone as paired, and
    // device_info must be able to read its name.
    auto listed = block_on(list_devices(config));
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_TRUE(listed->front().paired);
    auto info = block_on(device_info("PHONE-1", config));
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->name, "Ada's iPhone");
    EXPECT_TRUE(sim.wait_until_all_closed());
}

TEST_F(PairTest, TheUsersAnswerAndALockedPhoneEndPairingWithoutSaving) {
    struct Case {
        const char* refusal;
        error::Kind kind;
    };
    // A refusal with no kind of its own falls back to the general device error.
    for (Case c : {Case{"UserDeniedPairing", error::Kind::PairingDenied},
                   Case{"PasswordProtected", error::Kind::DeviceLocked},
                   Case{"SomethingElse", error::Kind::Device}}) {
        auto log = simphone::enable_pairing(sim, "PHONE-1", {.pending = 1, .refusal = c.refusal});
        auto paired = pair_now();
        ASSERT_FALSE(paired.has_value()) << c.refusal;
        EXPECT_EQ(paired.error().kind(), c.kind) << c.refusal;
        // The search covers the earlier cases of this loop too, so it also fails if one of them
        // tried to save.
        EXPECT_FALSE(saved_pair_record_requested());
        EXPECT_FALSE(sim.pair_record("PHONE-1").has_value());
        EXPECT_TRUE(sim.wait_until_all_closed());
    }
}

TEST_F(PairTest, TwoPairingsMakeTwoHostIdsAndARecordWithoutEscrowBag) {
    auto log = simphone::enable_pairing(sim, "PHONE-1", {});
    ASSERT_TRUE(pair_now().has_value());
    ASSERT_TRUE(pair_now().has_value());
    ASSERT_EQ(log->host_ids.size(), 2u);
    EXPECT_NE(log->host_ids[0], log->host_ids[1]);
    auto record = PairRecord::parse(*sim.pair_record("PHONE-1"));
    ASSERT_TRUE(record.has_value());
    // The second pairing replaces the first record, so the stored ID is the later of the two.
    EXPECT_EQ(record->host_id, log->host_ids[1]);
    EXPECT_FALSE(record->escrow_bag.has_value());
}

TEST_F(PairTest, AnswersWithoutTheRequiredValuesGiveTheirTexts) {
    struct Case {
        std::function<void()> break_it;
        std::string text;
    };
    // In order: a public key of the wrong type, a Wi-Fi address of the wrong type, a Wi-Fi address
    // that is missing, and a save that usbmuxd refuses. A missing value gives lockdown's own
    // error, a mistyped one the client's text.
    const std::vector<Case> cases{
        {[&] { sim.with_phone("PHONE-1", [](simphone::Phone& p) { p.set_string("DevicePublicKey", "text"); }); },
         "unexpected response from device: missing DevicePublicKey data in pair response"},
        {[&] {
             sim.with_phone("PHONE-1", [](simphone::Phone& p) { p.set_value("", "WiFiAddress", p.integer(1)); });
         },
         "unexpected response from device: missing WiFiAddress string in pair response"},
        {[&] { sim.with_phone("PHONE-1", [](simphone::Phone& p) { p.values.erase({"", "WiFiAddress"}); }); },
         "lockdown error: MissingValue"},
        {[&] { sim.set_save_result(1); }, "unexpected response from device: SavePairRecord did not return success"},
    };
    for (const Case& c : cases) {
        // The phone and the save result are set up again before the fault goes in. With the order
        // reversed, setting the result to 0 would undo the last case.
        simphone::enable_pairing(sim, "PHONE-1", {});
        sim.set_save_result(0);
        c.break_it();
        auto paired = pair_now();
        ASSERT_FALSE(paired.has_value()) << c.text;
        EXPECT_EQ(paired.error(), error::Error::device(c.text));
    }
    // The simulator only has an entry for PHONE-1, so this udid fails as an absent device rather
    // than as a refused pairing.
    auto unknown = block_on(pair("NOT-THERE", config, 20ms));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind(), error::Kind::NoDevice);
}

}  // namespace
}  // namespace device
