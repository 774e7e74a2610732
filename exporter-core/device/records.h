// What the device-services client knows about a phone: its usbmuxd record and
// the pair record that usbmuxd keeps for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace device {

// A udid as usbmuxd reports it is trusted only when it is 1 to 64 ASCII
// letters, digits and "-": it ends up in folder names and requests.
bool valid_udid(std::string_view udid);

// usbmuxd's description of one connection to a phone.
struct DeviceRecord {
    std::string udid;
    // "USB", "Network", or the name of another kind that usbmuxd reports.
    std::string connection_type;
    // The phone's address for a network connection, as usbmuxd gives it.
    std::vector<std::uint8_t> network_address;
    std::uint32_t device_id = 0;

    bool is_usb() const { return connection_type == "USB"; }
    bool operator==(const DeviceRecord&) const = default;
};

// The trust between this computer and one phone. Certificates and keys are
// PEM bytes. Holds private keys: it is never logged or printed, and its key
// material is wiped when it goes.
struct PairRecord {
    std::string host_id;
    std::string system_buid;
    std::vector<std::uint8_t> host_certificate;
    std::vector<std::uint8_t> host_private_key;
    std::vector<std::uint8_t> root_certificate;
    std::vector<std::uint8_t> root_private_key;
    std::vector<std::uint8_t> device_certificate;
    std::optional<std::vector<std::uint8_t>> escrow_bag;
    std::optional<std::string> wifi_mac_address;

    PairRecord() = default;
    PairRecord(const PairRecord&) = default;
    PairRecord(PairRecord&&) noexcept = default;
    PairRecord& operator=(const PairRecord&) = default;
    PairRecord& operator=(PairRecord&&) noexcept = default;
    ~PairRecord();

    // A property list (XML or binary) with every field of a pair record, each
    // of its type; none otherwise.
    static std::optional<PairRecord> parse(std::span<const std::uint8_t> bytes);
};

}  // namespace device
