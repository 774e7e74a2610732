/*
 * Turns a `NewPairRecord` into its two outward forms. One is a dictionary for the phone's "Pair"
 * request, the other the XML text that usbmuxd stores. They share the certificates and identifiers
 * and differ in the keys they carry. Certificates and keys become data nodes, identifiers become
 * strings.
 */
#include "device/pair_record.h"

#include <uuid/uuid.h>

#include <cctype>

namespace device {

std::string make_host_id() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // A UUID in text form has 32 hex digits and 4 hyphens; the 37th character is the terminating
    // NUL.
    char text[37];
    uuid_unparse_upper(uuid, text);
    return std::string(text);
}

// Must stay without the two private keys, since this dictionary leaves the computer.
Plist pair_record_for_phone(const NewPairRecord& record) {
    const PairingCredentials& c = record.credentials;
    Plist dict = plist::dict();
    plist::set(dict.get(), "DevicePublicKey", plist::data(record.device_public_key));
    plist::set(dict.get(), "DeviceCertificate", plist::data(c.device_certificate));
    plist::set(dict.get(), "HostCertificate", plist::data(c.host_certificate));
    plist::set(dict.get(), "HostID", plist::string(record.host_id));
    plist::set(dict.get(), "RootCertificate", plist::data(c.root_certificate));
    plist::set(dict.get(), "WiFiMACAddress", plist::string(record.wifi_mac_address));
    plist::set(dict.get(), "SystemBUID", plist::string(record.system_buid));
    return dict;
}

std::string stored_pair_record_xml(const NewPairRecord& record) {
    const PairingCredentials& c = record.credentials;
    Plist dict = plist::dict();
    plist::set(dict.get(), "DeviceCertificate", plist::data(c.device_certificate));
    plist::set(dict.get(), "HostPrivateKey", plist::data(c.host_private_key));
    plist::set(dict.get(), "HostCertificate", plist::data(c.host_certificate));
    plist::set(dict.get(), "RootPrivateKey", plist::data(c.root_private_key));
    plist::set(dict.get(), "RootCertificate", plist::data(c.root_certificate));
    plist::set(dict.get(), "SystemBUID", plist::string(record.system_buid));
    plist::set(dict.get(), "HostID", plist::string(record.host_id));
    // The key is left out entirely when the phone gave no escrow bag, rather than stored empty.
    if (record.escrow_bag) plist::set(dict.get(), "EscrowBag", plist::data(*record.escrow_bag));
    plist::set(dict.get(), "WiFiMACAddress", plist::string(record.wifi_mac_address));
    // `pair` takes an empty text as a failed conversion and then stores nothing.
    return plist::to_xml(dict.get());
}

}  // namespace device
