// The certificates and keys of a new pairing with a phone.
//
// A pairing makes a root certificate authority of its own, a host certificate
// that this computer presents in the phone's TLS sessions, and a device
// certificate for the public key that the phone gave. All three certificates
// are signed by the root. Everything is PEM text, as the phone and the pair
// record expect it.
#pragma once

#include <span>
#include <string>

#include "base/result.h"

namespace device {

struct PairingCredentials {
    std::string root_certificate;  // PEM "CERTIFICATE"
    std::string root_private_key;  // PEM "RSA PRIVATE KEY"
    std::string host_certificate;
    std::string host_private_key;
    std::string device_certificate;  // certifies the phone's own public key

    // The private keys are wiped from memory when the credentials go.
    ~PairingCredentials();
};

// Makes fresh RSA keys for root and host and the three certificates for the
// phone's public key (PEM, PKCS#1 "RSA PUBLIC KEY" or "PUBLIC KEY").
// A key that cannot be read or certified gives a `Device` error.
Result<PairingCredentials> make_pairing_credentials(std::span<const std::uint8_t> device_public_key_pem);

}  // namespace device
