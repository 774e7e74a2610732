// The pair record of a new pairing: the dictionary that the "Pair" request
// carries to the phone, and the record that usbmuxd keeps for later sessions.
//
// The phone only ever receives certificates and public data. The private
// keys (root and host) stay on this computer, in the stored record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/backup_plist.h"
#include "device/pair_certificates.h"

namespace device {

struct NewPairRecord {
    PairingCredentials credentials;
    std::string host_id;
    std::string system_buid;
    std::string wifi_mac_address;
    std::vector<std::uint8_t> device_public_key;  // as the phone gave it
    std::optional<std::vector<std::uint8_t>> escrow_bag;  // from the phone's answer, when it held one
};

// A new random (version 4) UUID, hyphenated, every letter upper-case.
std::string make_host_id();

// "DevicePublicKey", "DeviceCertificate", "HostCertificate", "HostID",
// "RootCertificate", "WiFiMACAddress", "SystemBUID", in that order.
Plist pair_record_for_phone(const NewPairRecord& record);

// The stored record as an XML property list: "DeviceCertificate",
// "HostPrivateKey", "HostCertificate", "RootPrivateKey", "RootCertificate",
// "SystemBUID", "HostID", "EscrowBag" (when there is one), "WiFiMACAddress".
std::string stored_pair_record_xml(const NewPairRecord& record);

}  // namespace device
