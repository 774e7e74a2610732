// Certificates and keys for simulated pairings, generated at test time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simphone {

// A certificate and its private key, both PEM.
struct Identity {
    std::string certificate;
    std::string private_key;
};

// The three identities of one pairing: a root that signs the host's and the
// phone's certificates. Keys are small elliptic-curve keys so that tests stay
// fast; the client does not depend on the key type.
struct PairingIdentities {
    Identity root;
    Identity host;
    Identity device;

    static PairingIdentities generate();
};

// An identity signed by `issuer`, or self-signed (a root) when `issuer` is null.
Identity make_identity(const std::string& common_name, const Identity* issuer);

// A pair record as usbmuxd stores it (XML property list).
std::vector<std::uint8_t> pair_record_xml(const PairingIdentities& ids, const std::string& host_id,
                                          const std::string& system_buid);

}  // namespace simphone
