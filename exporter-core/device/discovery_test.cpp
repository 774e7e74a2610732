/*
 * Checks list_devices, find and provider against a simulated usbmuxd whose entries and pair
 * records each test sets up. Results are compared with exact expected values, and the recorded
 * requests show how many pair records were asked for. The failure tests stop the daemon, point the
 * client at sockets that cannot work, or make one kind of request hang. TearDown requires that the
 * simulator's connections get closed, also when a task is dropped unfinished.
 */
#include "device/discovery.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "simphone/simphone.h"

using namespace std::chrono_literals;

namespace device {
namespace {

const simphone::PairingIdentities& identities() {
    static const auto ids = simphone::PairingIdentities::generate();
    return ids;
}

class Discovery : public ::testing::Test {
protected:
    ClientConfig config() const {
        ClientConfig c;
        c.usbmuxd_socket = sim.socket_path();
        c.usbmuxd_limit = 10s;
        return c;
    }
    void TearDown() override { EXPECT_TRUE(sim.wait_until_all_closed()) << "a connection was left open"; }

    simphone::Simulator sim;
};

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(Discovery, OneEntryPerPhoneWithItsTransportAndPairRecord) {
    const auto record = simphone::pair_record_xml(identities(), "HOST-1", "BUID-1");
    // Network first, then USB: one entry with the USB record's number.
    sim.add_entry({1, "net-then-usb", "Network", {0x02, 0x00}});
    // The later Network record must not replace number 2.
    sim.add_entry({2, "usb-then-net", "USB"});
    sim.add_entry({3, "net-then-usb", "USB"});
    sim.add_entry({4, "usb-then-net", "Network"});
    // With no USB record, the first number, 5, is kept.
    sim.add_entry({5, "net-twice", "Network"});
    sim.add_entry({6, "net-twice", "Network"});
    sim.add_entry({7, "other-kind", "Bluetooth"});
    sim.add_entry({8, "garbled-record", "USB"});
    // This entry and the two below are left out of the list: a malformed one, a udid holding a
    // path, and one of 65 characters.
    sim.add_entry({9, "no-serial", "USB", {}, /*malformed=*/true});
    sim.add_entry({10, "../escape", "USB"});
    sim.add_entry({11, std::string(65, 'a'), "USB"});
    sim.set_pair_record("net-then-usb", record);
    sim.set_pair_record("usb-then-net", record);
    sim.set_pair_record("garbled-record", bytes("<plist>not a pair record"));
    // The record is a good one, so it cannot be why this phone is missing from the result; the
    // udid is.
    sim.set_pair_record("../escape", record);

    auto listed = block_on(list_devices(config()));
    ASSERT_TRUE(listed) << listed.error();
    // Ordered by first appearance, so net-then-usb leads although its kept number is 3.
    const std::vector<ConnectedDevice> expected = {
        {"net-then-usb", 3, Transport::Usb, true},
        {"usb-then-net", 2, Transport::Usb, true},
        {"net-twice", 5, Transport::Network, false},
        {"other-kind", 7, Transport::Network, false},
        {"garbled-record", 8, Transport::Usb, false},
    };
    EXPECT_EQ(*listed, expected);

    // One connection; the list request, then one pair record read per udid.
    EXPECT_EQ(sim.connections_opened(), 1);
    auto requests = sim.requests("usbmuxd");
    // One listing plus five udids make six: a repeated udid costs no second read, and the three
    // dropped entries cause none.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].name, "ListDevices");
    EXPECT_EQ(requests[0].keys, (std::vector<std::string>{"MessageType", "ClientVersionString", "kLibUSBMuxVersion"}));
    EXPECT_NE(requests[0].xml.find("<integer>3</integer>"), std::string::npos);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].name, "ReadPairRecord");
        EXPECT_EQ(requests[i].keys, (std::vector<std::string>{"MessageType", "PairRecordID"}));
    }
}

TEST_F(Discovery, NoPhoneIsAnEmptyListAndNoDevice) {
    auto listed = block_on(list_devices(config()));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    auto found = block_on(find("anything", config()));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), error::Error::no_device());
}

TEST_F(Discovery, FindPrefersUsbAndComparesExactly) {
    sim.add_entry({1, "phone-a", "Network"});
    sim.add_entry({2, "phone-a", "USB"});
    sim.add_entry({3, "phone-b", "Network"});
    auto a = block_on(find("phone-a", config()));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->device_id, 2u);
    EXPECT_TRUE(a->is_usb());
    auto b = block_on(find("phone-b", config()));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->device_id, 3u);
    EXPECT_EQ(b->connection_type, "Network");
    // usbmuxd holds only the lower-case udid, so a match here would mean that case is ignored.
    auto upper = block_on(find("PHONE-A", config()));
    ASSERT_FALSE(upper);
    EXPECT_EQ(upper.error().kind(), error::Kind::NoDevice);

    auto p = provider(*a, config());
    EXPECT_EQ(p.label(), "Dellmorrow");
    EXPECT_EQ(p.device(), *a);
}

TEST_F(Discovery, WithoutADaemonListeningNoPhoneIsListedAndOtherConnectFailuresAreErrors) {
    sim.stop_listening();
    const std::filesystem::path folder = std::filesystem::path(sim.socket_path()).parent_path();
    // A socket file that nothing listens at any more refuses the connection.
    const std::string refusing = (folder / "refusing").string();
    {
        // Bound but never listened on; closing the descriptor leaves the socket file behind.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // address starts zeroed, so copying at most size - 1 bytes keeps the path terminated.
        std::strncpy(address.sun_path, refusing.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // A path below a plain file fails differently from a missing or refusing socket, so it must be
    // reported and not taken for an absent daemon.
    std::ofstream(folder / "plain-file") << "x";
    struct Case {
        std::string socket;
        bool no_phone;
    };
    for (const Case& c : {Case{sim.socket_path(), true}, Case{refusing, true},
                          Case{(folder / "plain-file" / "usbmuxd").string(), false}}) {
        SCOPED_TRACE(c.socket);
        auto cfg = config();
        cfg.usbmuxd_socket = c.socket;
        auto listed = block_on(list_devices(cfg));
        if (c.no_phone) {
            ASSERT_TRUE(listed) << listed.error();
            EXPECT_TRUE(listed->empty());
        } else {
            ASSERT_FALSE(listed);
            EXPECT_EQ(listed.error().kind(), error::Kind::Device);
            EXPECT_TRUE(listed.error().text().starts_with("usbmuxd unavailable: ")) << listed.error();
        }
        // Looking a phone up keeps the client's own text.
        auto found = block_on(find("x", cfg));
        // find gives an error in all three cases, where list_devices gives an empty list for two
        // of them.
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().kind(), error::Kind::Device);
        EXPECT_TRUE(found.error().text().starts_with("cannot connect to ")) << found.error();
    }
    std::filesystem::remove(refusing);
    std::filesystem::remove(folder / "plain-file");
}

TEST_F(Discovery, AUsbmuxdThatStopsAnsweringFailsWithinItsLimit) {
    sim.add_entry({1, "phone", "USB"});
    sim.hang_on_usbmuxd("ListDevices");
    auto c = config();
    c.usbmuxd_limit = 1s;
    auto listed = block_on(list_devices(c));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), error::Error::device("usbmuxd ListDevices timed out"));
}

TEST_F(Discovery, APairRecordReadThatTimesOutLeavesThePhoneUnpaired) {
    sim.add_entry({1, "phone", "USB"});
    sim.add_entry({2, "other", "USB"});
    // This phone does have a valid record, so its unpaired result below comes from the timeout and
    // not from a missing record.
    sim.set_pair_record("other", simphone::pair_record_xml(identities(), "H", "B"));
    sim.hang_on_usbmuxd("ReadPairRecord");
    auto c = config();
    c.usbmuxd_limit = 1s;
    auto listed = block_on(list_devices(c));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_FALSE((*listed)[0].paired);
    EXPECT_FALSE((*listed)[1].paired);
}

TEST_F(Discovery, DroppingAListingMidwayClosesItsConnection) {
    sim.add_entry({1, "phone", "USB"});
    sim.hang_on_usbmuxd("ReadPairRecord");
    {
        auto listing = list_devices(config());
        // Nothing is woken: the loop polls by hand between waits of 10 ms, at most 200 times or
        // about 2 s. The task is destroyed at the closing brace with its pair record read
        // unanswered.
        Context cx{Waker([] {})};
        for (int i = 0; i < 200 && !sim.wait_for_request("usbmuxd", "ReadPairRecord", 10ms); ++i)
            ASSERT_FALSE(listing.poll(cx));
    }
    // TearDown checks that the simulator saw the connection closed.
}

}  // namespace
}  // namespace device
