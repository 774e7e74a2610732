/*
 * Checks udids and turns the bytes of a stored pair record into a PairRecord. Parsing first copies
 * the required values out of the property list and gives up if one is missing or mistyped, then
 * fills the record and adds the optional values. The record wipes its private keys when it is
 * destroyed.
 */
#include "device/records.h"

#include "device/plist.h"

#include "secret_memory.h"

namespace device {

bool valid_udid(std::string_view udid) {
    if (udid.empty() || udid.size() > 64) return false;
    for (char c : udid) {
        // The ranges are spelled out so that the locale plays no part. Dots and slashes are
        // refused, so "../x" cannot become part of a path.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Each copy of a record wipes its own keys. One that was moved from has already handed its buffers
// on.
PairRecord::~PairRecord() {
    secret::wipe(host_private_key);
    secret::wipe(root_private_key);
}

std::optional<PairRecord> PairRecord::parse(std::span<const std::uint8_t> bytes) {
    auto root = plist_parse(bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    // Borrowed from root, which must stay alive until the last read below.
    plist_t dict = root.get();
    auto host_id = plist_get_string(dict, "HostID");
    auto system_buid = plist_get_string(dict, "SystemBUID");
    auto host_certificate = plist_get_data(dict, "HostCertificate");
    auto host_private_key = plist_get_data(dict, "HostPrivateKey");
    auto root_certificate = plist_get_data(dict, "RootCertificate");
    auto root_private_key = plist_get_data(dict, "RootPrivateKey");
    auto device_certificate = plist_get_data(dict, "DeviceCertificate");
    if (!host_id || !system_buid || !host_certificate || !host_private_key || !root_certificate ||
        !root_private_key || !device_certificate)
        return std::nullopt;
    PairRecord record;
    record.host_id = std::move(*host_id);
    record.system_buid = std::move(*system_buid);
    record.host_certificate = std::move(*host_certificate);
    // Moving hands over the buffer itself, so the key bytes end up where the record's destructor
    // wipes them.
    record.host_private_key = std::move(*host_private_key);
    record.root_certificate = std::move(*root_certificate);
    record.root_private_key = std::move(*root_private_key);
    record.device_certificate = std::move(*device_certificate);
    // The reader gives none for both a missing and a mistyped value, so presence is tested first.
    // Without an EscrowBag the record is still valid; with one that is a string, the whole record
    // is rejected.
    if (plist_get(dict, "EscrowBag")) {
        record.escrow_bag = plist_get_data(dict, "EscrowBag");
        if (!record.escrow_bag) return std::nullopt;
    }
    // The same rule holds here: it may be absent, but if present it must be a string.
    if (plist_get(dict, "WiFiMACAddress")) {
        record.wifi_mac_address = plist_get_string(dict, "WiFiMACAddress");
        if (!record.wifi_mac_address) return std::nullopt;
    }
    return record;
}

}  // namespace device
