/*
 * Turns property lists into framed bytes and back for three protocols. usbmuxd messages carry a
 * header of four little-endian numbers; lockdown and device link messages carry a four-byte
 * big-endian length and share one receive path. The receivers work in the same order: read the
 * fixed part, check the length, read exactly that many bytes, check the nesting, then parse. A
 * message refused for its length leaves its payload unread in the stream.
 */
#include "device/framing.h"

#include <string>

#include "base/plist_nesting.h"

namespace device {
namespace {

// Lowest byte first: 300, or 0x12C, becomes 2C 01 00 00, where put_be32 gives 00 00 01 2C.
void put_le32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_be32(Bytes& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Each byte is widened to 32 unsigned bits before the shift; left as an int, a top byte of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t get_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint32_t get_be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

Bytes length_prefixed(const Bytes& payload) {
    Bytes out;
    out.reserve(4 + payload.size());
    // This length counts the payload alone, unlike the usbmuxd length, which includes its header.
    put_be32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// stream is held by reference and protocol by pointer, so both must outlive the task; the callers
// here await it at once and pass literals.
Task<DeviceResult<Plist>> receive_length_prefixed(ByteStream& stream, std::size_t cap, const char* protocol) {
    CO_TRY(prefix, co_await stream.read_exact(4));
    const std::uint32_t length = get_be32(prefix.data());
    if (length == 0 || length > cap)
        co_return device_failure(std::string(protocol) + " message of " + std::to_string(length) +
                                 " bytes refused (too large or empty)");
    CO_TRY(payload, co_await stream.read_exact(length));
    if (auto nesting = property_list::check_nesting(payload); !nesting)
        co_return device_failure(std::string(protocol) + " message refused: " + nesting.error().text());
    auto body = plist_parse(payload);
    if (!body) co_return device_failure(std::string(protocol) + " message is not a property list");
    co_return std::move(body);
}

}  // namespace

Bytes encode_usbmuxd_message(std::uint32_t tag, plist_t body) {
    const Bytes xml = plist_to_xml_bytes(body);
    Bytes out;
    out.reserve(kUsbmuxdHeaderSize + xml.size());
    // A 100-byte body gives 116, which the receiver turns back into 100 by taking off the 16-byte
    // header.
    put_le32(out, static_cast<std::uint32_t>(kUsbmuxdHeaderSize + xml.size()));
    put_le32(out, 1);
    put_le32(out, 8);
    put_le32(out, tag);
    out.insert(out.end(), xml.begin(), xml.end());
    return out;
}

UsbmuxdHeader decode_usbmuxd_header(std::span<const std::uint8_t, kUsbmuxdHeaderSize> bytes) {
    return {get_le32(&bytes[0]), get_le32(&bytes[4]), get_le32(&bytes[8]), get_le32(&bytes[12])};
}

Task<DeviceResult<Done>> send_usbmuxd_message(ByteStream& stream, std::uint32_t tag, Plist body) {
    co_return co_await stream.write_all(encode_usbmuxd_message(tag, body.get()));
}

Task<DeviceResult<UsbmuxdMessage>> receive_usbmuxd_message(ByteStream& stream) {
    CO_TRY(raw_header, co_await stream.read_exact(kUsbmuxdHeaderSize));
    const auto header = decode_usbmuxd_header(std::span<const std::uint8_t, kUsbmuxdHeaderSize>(raw_header.data(), kUsbmuxdHeaderSize));
    // The first test also guards the second: a length of 10 minus the header size would wrap to a
    // huge unsigned number. A bare header with no body is refused too.
    if (header.length <= kUsbmuxdHeaderSize || header.length - kUsbmuxdHeaderSize > kUsbmuxdMessageCap)
        co_return device_failure("usbmuxd message of " + std::to_string(header.length) +
                                 " bytes refused (too large or empty)");
    if (header.version != 1 || header.message != 8)
        co_return device_failure("usbmuxd answered with an unsupported message (version " +
                                 std::to_string(header.version) + ", type " + std::to_string(header.message) + ")");
    CO_TRY(payload, co_await stream.read_exact(header.length - kUsbmuxdHeaderSize));
    if (auto nesting = property_list::check_nesting(payload); !nesting)
        co_return device_failure("usbmuxd message refused: " + nesting.error().text());
    auto body = plist_parse(payload);
    if (!body) co_return device_failure("usbmuxd message is not a property list");
    // The tag is not compared with any request here; it is handed back as received.
    co_return UsbmuxdMessage{header.tag, std::move(body)};
}

Task<DeviceResult<Done>> send_lockdown_message(ByteStream& stream, Plist body) {
    co_return co_await stream.write_all(length_prefixed(plist_to_xml_bytes(body.get())));
}

Task<DeviceResult<Plist>> receive_lockdown_message(ByteStream& stream) {
    co_return co_await receive_length_prefixed(stream, kLockdownMessageCap, "lockdown");
}

// Device link bodies are sent as binary property lists where the other two protocols use XML; the
// length prefix is the same as lockdown's.
Task<DeviceResult<Done>> send_device_link_message(ByteStream& stream, Plist message) {
    co_return co_await stream.write_all(length_prefixed(plist_to_binary_bytes(message.get())));
}

Task<DeviceResult<Plist>> receive_device_link_message(ByteStream& stream) {
    co_return co_await receive_length_prefixed(stream, kDeviceLinkMessageCap, "device link");
}

}  // namespace device
