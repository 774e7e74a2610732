// How messages are framed on the three device protocols.
//
// - usbmuxd: a 16-byte little-endian header (total length, version 1,
//   message type 8 = property list, tag) followed by an XML property list.
// - lockdown: a 4-byte big-endian length followed by an XML property list.
// - device link: a 4-byte big-endian length followed by a binary property
//   list, an array whose first item names the message ("DLMessage...").
//
// Lengths announced by the peer are checked against a cap before anything is
// allocated for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/plist.h"
#include "device/stream.h"

namespace device {

inline constexpr std::size_t kUsbmuxdMessageCap = 4u << 20;
inline constexpr std::size_t kLockdownMessageCap = 4u << 20;
inline constexpr std::size_t kDeviceLinkMessageCap = 16u << 20;

struct UsbmuxdHeader {
    std::uint32_t length = 0;  // header included
    std::uint32_t version = 1;
    std::uint32_t message = 8;
    std::uint32_t tag = 0;
};
inline constexpr std::size_t kUsbmuxdHeaderSize = 16;

Bytes encode_usbmuxd_message(std::uint32_t tag, plist_t body);
UsbmuxdHeader decode_usbmuxd_header(std::span<const std::uint8_t, kUsbmuxdHeaderSize> bytes);

// One usbmuxd message: the reply's tag and its property list.
struct UsbmuxdMessage {
    std::uint32_t tag = 0;
    Plist body;
};
Task<DeviceResult<Done>> send_usbmuxd_message(ByteStream& stream, std::uint32_t tag, Plist body);
Task<DeviceResult<UsbmuxdMessage>> receive_usbmuxd_message(ByteStream& stream);

Task<DeviceResult<Done>> send_lockdown_message(ByteStream& stream, Plist body);
Task<DeviceResult<Plist>> receive_lockdown_message(ByteStream& stream);

Task<DeviceResult<Done>> send_device_link_message(ByteStream& stream, Plist message);
Task<DeviceResult<Plist>> receive_device_link_message(ByteStream& stream);

}  // namespace device
