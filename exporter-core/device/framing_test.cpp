/*
 * Exercises the framing functions over a stream held in memory, so no phone or usbmuxd is needed.
 * The round trips send a small list, look at the raw bytes and hand them to the matching receiver.
 * The other framing tests build messages by hand to reach the refusals: lengths over the cap,
 * missing bytes, text that is no property list, and lists nested too deep. Several compare the
 * error text, because that shows which check stopped the message. A last test covers the rules for
 * device identifiers.
 */
#include "device/framing.h"

#include <gtest/gtest.h>

#include "device/backup_plist.h"
#include "device/records.h"
#include "fixtures/nested_plist.h"

namespace device {
namespace {

// A stream over bytes in memory: reads what the test put in, keeps what was written.
class MemoryStream final : public ByteStream {
public:
    explicit MemoryStream(Bytes input) : input_(std::move(input)) {}
    Task<DeviceResult<Done>> write_all(Bytes bytes) override {
        written.insert(written.end(), bytes.begin(), bytes.end());
        co_return Done{};
    }
    Task<DeviceResult<Bytes>> read_some(std::size_t max) override {
        // Running out of input is a failure, not an empty read, so a receiver that still waits for
        // bytes ends with an error instead of looping.
        if (offset_ == input_.size()) co_return device_failure("the device connection was closed");
        // Hands out at most 3 bytes a call, so receivers must put messages together from pieces: a
        // 4-byte length prefix takes at least two reads.
        const std::size_t n = std::min({max, input_.size() - offset_, std::size_t{3}});
        Bytes out(input_.begin() + offset_, input_.begin() + offset_ + n);
        offset_ += n;
        co_return std::move(out);
    }
    Bytes written;

private:
    Bytes input_;
    std::size_t offset_ = 0;
};

// Builds a big-endian prefix whose length need not match the payload, which lets tests announce
// lengths that are wrong. For example, 100 becomes 00 00 00 64.
Bytes with_prefix_be(std::uint32_t length, Bytes payload = {}) {
    Bytes out = {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Plist sample() {
    auto array = plist_array();
    plist_append(array.get(), plist_string("DLMessageVersionExchange"));
    plist_append(array.get(), plist_uint(300));
    return array;
}

TEST(Framing, MessagesRoundTripOnEachProtocol) {
    {
        MemoryStream out({});
        ASSERT_TRUE(block_on(send_device_link_message(out, sample())));
        // The two low bytes of the prefix are enough for a message this small. The length counts
        // the payload without the prefix itself, hence the minus 4.
        ASSERT_EQ(out.written.size() - 4, (std::size_t(out.written[2]) << 8) + out.written[3]);
        EXPECT_EQ(std::string(out.written.begin() + 4, out.written.begin() + 10), "bplist");
        MemoryStream in(out.written);
        auto back = block_on(receive_device_link_message(in));
        ASSERT_TRUE(back) << back.error().description;
        // Both sides are turned into XML because comparing the handles would compare pointers, not
        // contents.
        EXPECT_EQ(plist_to_xml_bytes(back->get()), plist_to_xml_bytes(sample().get()));
    }
    {
        MemoryStream out({});
        ASSERT_TRUE(block_on(send_lockdown_message(out, sample())));
        EXPECT_EQ(std::string(out.written.begin() + 4, out.written.begin() + 9), "<?xml");
        MemoryStream in(out.written);
        ASSERT_TRUE(block_on(receive_lockdown_message(in)));
    }
    {
        MemoryStream out({});
        ASSERT_TRUE(block_on(send_usbmuxd_message(out, 42, sample())));
        auto header = decode_usbmuxd_header(std::span<const std::uint8_t, 16>(out.written.data(), 16));
        // Unlike the other two protocols, the usbmuxd length includes its own 16-byte header, so
        // it equals everything written.
        EXPECT_EQ(header.length, out.written.size());
        EXPECT_EQ(header.version, 1u);
        EXPECT_EQ(header.message, 8u);
        EXPECT_EQ(header.tag, 42u);
        MemoryStream in(out.written);
        auto back = block_on(receive_usbmuxd_message(in));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->tag, 42u);
    }
}

TEST(Framing, LengthsAnnouncedByThePeerAreCappedBeforeReading) {
    // Nothing follows the prefixes: a length that passed the cap would fail
    // on the missing bytes instead, with another text.
    const auto refused = [](const DeviceResult<Plist>& r) {
        return !r && r.error().description.find("refused") != std::string::npos;
    };
    MemoryStream lockdown(with_prefix_be(0xFFFFFFFFu));
    EXPECT_TRUE(refused(block_on(receive_lockdown_message(lockdown))));
    // One byte over the cap, 4194305, pins the boundary; the case before it covers the largest
    // value that 32 bits can hold.
    MemoryStream lockdown_just_over(with_prefix_be(kLockdownMessageCap + 1));
    EXPECT_TRUE(refused(block_on(receive_lockdown_message(lockdown_just_over))));
    // A length of zero is refused as well, since no property list fits in an empty payload.
    MemoryStream empty(with_prefix_be(0));
    EXPECT_TRUE(refused(block_on(receive_lockdown_message(empty))));
    MemoryStream device_link(with_prefix_be(kDeviceLinkMessageCap + 1));
    EXPECT_TRUE(refused(block_on(receive_device_link_message(device_link))));

    // The length field is little-endian here, so FF FF FF 7F reads as 2147483647. The fields after
    // it are ordinary: version 1, message type 8, tag 1.
    Bytes usbmuxd = {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0};
    MemoryStream huge(usbmuxd);
    auto r = block_on(receive_usbmuxd_message(huge));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().description.find("refused"), std::string::npos);
}

TEST(Framing, TruncatedOrForeignMessagesFail) {
    // The prefix promises 100 bytes and 10 follow, so the stream closes 90 bytes short.
    MemoryStream truncated(with_prefix_be(100, Bytes(10, 'x')));
    EXPECT_FALSE(block_on(receive_lockdown_message(truncated)));
    // This message is complete and its length is right, so it gets past the framing and fails in
    // the parser.
    MemoryStream garbage(with_prefix_be(4, {'n', 'o', 'p', 'e'}));
    auto r = block_on(receive_lockdown_message(garbage));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description, "lockdown message is not a property list");
}

TEST(Framing, DeeplyNestedListsAreRefusedBeforeParsing) {
    // A depth of 1000 is well past the limit of 256, while the messages stay within the length
    // caps, so the nesting check is what refuses them.
    const std::string deep_xml = fixtures::nested_arrays_xml(1000);
    const Bytes deep_binary = fixtures::nested_arrays_binary(1000);
    const Bytes xml(deep_xml.begin(), deep_xml.end());
    const std::string nesting = "property list nests deeper than 256 levels";

    MemoryStream lockdown(with_prefix_be(static_cast<std::uint32_t>(xml.size()), xml));
    auto r = block_on(receive_lockdown_message(lockdown));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description, "lockdown message refused: " + nesting);

    MemoryStream device_link(with_prefix_be(static_cast<std::uint32_t>(deep_binary.size()), deep_binary));
    r = block_on(receive_device_link_message(device_link));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description, "device link message refused: " + nesting);

    Bytes usbmuxd;
    const std::uint32_t length = static_cast<std::uint32_t>(kUsbmuxdHeaderSize + xml.size());
    // Writes the four header fields low byte first, in the order length, version, message type,
    // tag. The type 8 becomes 08 00 00 00.
    for (std::uint32_t field : {length, 1u, 8u, 7u})
        for (int shift = 0; shift < 32; shift += 8) usbmuxd.push_back(static_cast<std::uint8_t>(field >> shift));
    usbmuxd.insert(usbmuxd.end(), xml.begin(), xml.end());
    MemoryStream muxd(usbmuxd);
    auto m = block_on(receive_usbmuxd_message(muxd));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().description, "usbmuxd message refused: " + nesting);

    // Every other way in refuses them too.
    EXPECT_FALSE(plist_parse(deep_binary));
    EXPECT_FALSE(plist::parse(xml));
}

TEST(Framing, TextsHoldingANulEndAtIt) {
    // The property-list library's copying reader aborts the process on such a text.
    using namespace std::string_literals;
    // The s suffix keeps the whole literal. Built from a plain char pointer, the string would stop
    // at the NUL and the test would send a cut-off document.
    const std::string xml = "<plist><dict><key>Value</key><string>Ada\0Phone</string></dict></plist>"s;
    MemoryStream in(with_prefix_be(static_cast<std::uint32_t>(xml.size()), Bytes(xml.begin(), xml.end())));
    auto answer = block_on(receive_lockdown_message(in));
    ASSERT_TRUE(answer);
    EXPECT_EQ(plist_get_string(answer->get(), "Value"), "Ada");
    EXPECT_EQ(plist::string_of(plist_get(answer->get(), "Value")), "Ada");
}

TEST(Records, UdidsAreLettersDigitsAndDashesOfBoundedLength) {
    for (const char* ok : {"00008030-001A2B3C4D5E802E", "a", "0123456789abcdef0123456789abcdef01234567"})
        EXPECT_TRUE(valid_udid(ok)) << ok;
    for (const char* bad : {"", "..", "a/b", "../../etc", "a b", "a\nb", "a_b", "caf\xC3\xA9"})
        EXPECT_FALSE(valid_udid(bad)) << bad;
    // The longest accepted identifier has 64 characters; 65 is refused.
    EXPECT_TRUE(valid_udid(std::string(64, 'A')));
    EXPECT_FALSE(valid_udid(std::string(65, 'A')));
    // The explicit length 5 keeps the NUL inside the string. Without it the value would be "ab",
    // which holds nothing but permitted letters.
    EXPECT_FALSE(valid_udid(std::string("ab\0cd", 5)));
}

}  // namespace
}  // namespace device
