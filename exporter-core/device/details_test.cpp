/*
 * Runs device_info against a simulated usbmuxd and phone, and checks both the returned DeviceInfo
 * or error and the requests the simulator recorded. The fixture attaches one paired phone with
 * sample values; a test then alters that phone through change and calls read, which blocks until
 * the task ends. Request and connection counts show how far an operation got before it stopped.
 */
#include "device/details.h"

#include <chrono>

#include <gtest/gtest.h>

#include "simphone/simphone.h"

using namespace std::chrono_literals;
using simphone::Phone;

namespace device {
namespace {

// Generated once, on first use, and shared by all tests here.
const simphone::PairingIdentities& identities() {
    static const auto ids = simphone::PairingIdentities::generate();
    return ids;
}

constexpr const char* kUdid = "00008030-001A2B3C4D5E802E";

class Details : public ::testing::Test {
protected:
    void SetUp() override {
        sim.add_paired_phone({7, kUdid, "USB"}, identities());
        change(simphone::set_sample_details);
    }
    void TearDown() override { EXPECT_TRUE(sim.wait_until_all_closed()) << "a connection was left open"; }

    // A test that expects a timeout lowers just the limit it exercises to 1s; the others stay at
    // 10s so that they do not fire first.
    ClientConfig config() const {
        ClientConfig c;
        c.usbmuxd_socket = sim.socket_path();
        c.usbmuxd_limit = 10s;
        c.lockdown_limit = 10s;
        c.handshake_limit = 10s;
        return c;
    }
    void change(const std::function<void(Phone&)>& f) { sim.with_phone(kUdid, f); }
    Result<DeviceInfo> read(const ClientConfig& c) { return block_on(device_info(kUdid, c)); }
    Result<DeviceInfo> read() { return read(config()); }

    simphone::Simulator sim;
};

TEST_F(Details, ReadsEveryValueOverTheSession) {
    auto info = read();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(*info, (DeviceInfo{kUdid, "Ada's iPhone", "F2LXK0ABCDEF", "iPhone14,5", "17.4.1", "21E237", true}));

    // Three usbmuxd connections: the lookup, the pair record, the lockdown tunnel.
    EXPECT_EQ(sim.connections_opened(), 3);
    auto lockdown = sim.requests("lockdown");
    // One StartSession, five text values and WillEncrypt make seven.
    ASSERT_EQ(lockdown.size(), 7u);
    EXPECT_EQ(lockdown[0].name, "StartSession");
    EXPECT_EQ(lockdown[0].keys, (std::vector<std::string>{"Label", "Request", "HostID", "SystemBUID"}));
    EXPECT_NE(lockdown[0].xml.find("<string>HOST-1</string>"), std::string::npos);
    EXPECT_NE(lockdown[0].xml.find("<string>BUID-1</string>"), std::string::npos);
    const char* keys[] = {"DeviceName", "SerialNumber", "ProductType", "ProductVersion", "BuildVersion"};
    // Request 0 is StartSession, so text i is request i + 1: DeviceName is 1 and BuildVersion is
    // 5. These have no Domain key because they are asked with std::nullopt as the domain.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lockdown[i + 1].name, "GetValue");
        EXPECT_EQ(lockdown[i + 1].keys, (std::vector<std::string>{"Label", "Request", "Key"}));
        EXPECT_NE(lockdown[i + 1].xml.find(std::string("<string>") + keys[i] + "</string>"), std::string::npos);
    }
    EXPECT_EQ(lockdown[6].keys, (std::vector<std::string>{"Label", "Request", "Key", "Domain"}));
    EXPECT_NE(lockdown[6].xml.find("<string>com.apple.mobile.backup</string>"), std::string::npos);
    for (const auto& request : lockdown)
        EXPECT_NE(request.xml.find("<key>Label</key>\n\t<string>Dellmorrow</string>"), std::string::npos) << request.xml;
}

TEST_F(Details, ValuesThatCannotBeReadStayEmpty) {
    // Four ways to be unreadable: an error answer, a text of the wrong type, a value the phone
    // lacks, and an integer 1 where a boolean is due, which must give an absent flag and not true.
    change([](Phone& phone) {
        phone.set_value_error("", "DeviceName", "MissingValue");
        phone.set_value("", "ProductType", Phone::integer(5));
        phone.values.erase({"", "BuildVersion"});
        phone.set_value("com.apple.mobile.backup", "WillEncrypt", Phone::integer(1));
    });
    auto info = read();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(*info, (DeviceInfo{kUdid, "", "F2LXK0ABCDEF", "", "17.4.1", "", std::nullopt}));
}

TEST_F(Details, AValueReadThatTimesOutLeavesTheRemainingFieldsEmpty) {
    change([](Phone& phone) { phone.hang_on_value("", "ProductType"); });
    auto c = config();
    c.lockdown_limit = 1s;
    auto info = read(c);
    ASSERT_TRUE(info) << info.error();
    // ProductType is the third value, so the two before it are kept. StartSession plus three value
    // requests make four; the last three values fail without being sent.
    EXPECT_EQ(*info, (DeviceInfo{kUdid, "Ada's iPhone", "F2LXK0ABCDEF", "", "", "", std::nullopt}));
    // Nothing more is asked on a connection whose answer may still come.
    EXPECT_EQ(sim.requests("lockdown").size(), 4u);
}

TEST_F(Details, SessionRefusalsMapToTheirErrors) {
    const struct {
        const char* answer;
        error::Error expected;
    } cases[] = {
        {"InvalidHostID", error::Error::not_paired()},
        {"PasswordProtected", error::Error::device_locked()},
        {"DeviceLocked", error::Error::device("lockdown error: DeviceLocked")},
    };
    for (const auto& c : cases) {
        change([&](Phone& phone) { phone.session_refusal = c.answer; });
        auto info = read();
        ASSERT_FALSE(info) << c.answer;
        EXPECT_EQ(info.error(), c.expected) << c.answer;
        // Waiting inside the loop ties a connection left open to the case that caused it, before
        // the same phone serves the next one.
        EXPECT_TRUE(sim.wait_until_all_closed()) << c.answer;
    }
}

TEST_F(Details, AHostThePhoneDoesNotKnowIsNotPaired) {
    // The pair record stays with usbmuxd, so the error comes from the phone's answer to
    // StartSession and not from the record read.
    change([](Phone& phone) { phone.trusted_host_ids.clear(); });
    auto info = read();
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), error::Error::not_paired());
}

TEST_F(Details, WithoutAPairRecordTheLockdownServiceIsNeverContacted) {
    sim.remove_pair_record(kUdid);
    auto info = read();
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), error::Error::not_paired());
    EXPECT_TRUE(sim.requests("lockdown").empty());
    // These are the lookup and the failed record read. They are counted before the second lookup
    // below, which opens another connection.
    EXPECT_EQ(sim.connections_opened(), 2);

    auto unknown = block_on(device_info("not-attached", config()));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), error::Error::no_device());
}

TEST_F(Details, APhoneWithAnotherCertificateIsRefused) {
    // The identity is made with the pairing's own root, so sharing that root is not enough to pass
    // as the paired phone.
    change([](Phone& phone) { phone.tls_identity = simphone::make_identity("Impostor", &identities().root); });
    auto info = read();
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().kind(), error::Kind::Device);
    EXPECT_NE(info.error().text().find("certificate"), std::string::npos) << info.error();
    // No value is asked of a phone that is not the paired one.
    EXPECT_EQ(sim.requests("lockdown").size(), 1u);
}

TEST_F(Details, ASessionWithoutTlsIsRefused) {
    const struct {
        bool enable_ssl;
        const char* expected;
    } cases[] = {
        // The phone asks for TLS but never answers the handshake.
        {true, "TLS handshake with the device timed out"},
        // The phone does not ask for TLS at all.
        {false, "the device did not start TLS for the lockdown session"},
    };
    for (const auto& c : cases) {
        change([&](Phone& phone) {
            // The flag is copied into the handler, which stays stored in the phone after this
            // lambda returns.
            phone.lockdown_handlers["StartSession"] = [enable = c.enable_ssl](simphone::Connection&, plist_t) {
                simphone::Plist reply(plist_new_dict());
                plist_dict_set_item(reply.get(), "Request", plist_new_string("StartSession"));
                plist_dict_set_item(reply.get(), "EnableSessionSSL", plist_new_bool(enable));
                return reply;
            };
        });
        auto cfg = config();
        cfg.handshake_limit = 1s;
        auto info = read(cfg);
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error(), error::Error::device(c.expected));
        EXPECT_TRUE(sim.wait_until_all_closed());
    }
}

TEST_F(Details, DroppingTheOperationMidwayClosesEveryConnection) {
    change([](Phone& phone) { phone.hang_on_value("", "DeviceName"); });
    {
        auto reading = device_info(kUdid, config());
        // The waker does nothing: the loop below polls on its own schedule, up to 500 rounds of 10
        // ms, about 5 s, and requires the task to be unfinished each time.
        Context cx{Waker([] {})};
        for (int i = 0; i < 500 && !sim.wait_for_request("lockdown", "GetValue", 10ms); ++i)
            ASSERT_FALSE(reading.poll(cx));
        // Confirms that the loop ended because GetValue arrived and not because it ran out of
        // rounds. The closing brace then destroys the task while its answer is outstanding.
        ASSERT_TRUE(sim.wait_for_request("lockdown", "GetValue", 0ms));
    }
    // TearDown checks that the simulator saw every connection closed.
}

}  // namespace
}  // namespace device
