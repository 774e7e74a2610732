/*
 * Makes the keys and certificates of one pairing with OpenSSL. `make_pairing_credentials` reads
 * the phone's public key, generates a root and a host key, and has `make_certificate` issue three
 * certificates: the root signs itself first, then the host and device certificates. The results
 * are copied out of memory BIOs as PEM text. OpenSSL objects are held in owning pointers, so an
 * early return frees them, and failures go through `failure`, which also empties OpenSSL's error
 * queue.
 */
#include "device/pair_certificates.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "secret_memory.h"

namespace device {
namespace {

constexpr unsigned kKeyBits = 2048;
// Ten years of 365 days make 315360000 seconds, which still fits a 32-bit long. Leap days are not
// counted, so certificates end a few days before the tenth anniversary.
constexpr long kValiditySeconds = 10L * 365 * 24 * 60 * 60;

// The free function is part of the type, so the deleter holds no state and the owning pointers
// stay as small as raw ones.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using Decoder = std::unique_ptr<OSSL_DECODER_CTX, Deleter<OSSL_DECODER_CTX_free>>;
using Encoder = std::unique_ptr<OSSL_ENCODER_CTX, Deleter<OSSL_ENCODER_CTX_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

// The description of the failure that OpenSSL queued, and the queue emptied.
error::Error failure(const char* what) {
    std::string text = std::string("could not create pairing certificates: ") + what;
    // The last queued error is the most recent one; with an empty queue the message ends after
    // `what`.
    if (unsigned long code = ERR_peek_last_error(); code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += " (";
        text += buffer;
        text += ")";
    }
    // The queue belongs to the thread. Left filled, it could make a later, unrelated failure
    // report this cause.
    ERR_clear_error();
    return error::Error::device(std::move(text));
}

Result<PKey> read_public_key(std::span<const std::uint8_t> pem) {
    EVP_PKEY* key = nullptr;
    // No structure named: the phone's PKCS#1 form and the SubjectPublicKeyInfo form both decode.
    Decoder decoder(OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY,
                                                  nullptr, nullptr));
    if (!decoder) return fail(failure("no decoder for the device public key"));
    // The decoder moves the pointer forward and lowers the length as it reads, so it works on
    // local copies.
    const unsigned char* data = pem.data();
    size_t length = pem.size();
    // The key is written through the address given to the decoder when it was created, so `key`
    // has to outlive this call.
    if (OSSL_DECODER_from_data(decoder.get(), &data, &length) != 1 || key == nullptr)
        return fail(failure("the device public key is not an RSA public key"));
    return PKey(key);
}

Result<PKey> generate_key() {
    PKey key(EVP_RSA_gen(kKeyBits));
    if (!key) return fail(failure("RSA key generation failed"));
    return key;
}

Result<std::string> bio_text(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which goes when the caller's BIO is freed; the
    // string returned below is a copy. The text has no terminating NUL, so the length is needed.
    long length = BIO_get_mem_data(bio, &data);
    if (length < 0) return fail(failure("PEM output"));
    return std::string(data, static_cast<size_t>(length));
}

// PKCS#1 "RSA PRIVATE KEY", the form that pair records carry.
Result<std::string> private_key_pem(EVP_PKEY* key) {
    Encoder encoder(OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM",
                                                  "type-specific", nullptr));
    Bio bio(BIO_new(BIO_s_mem()));
    if (!encoder || !bio || OSSL_ENCODER_to_bio(encoder.get(), bio.get()) != 1)
        return fail(failure("private key PEM"));
    return bio_text(bio.get());
}

Result<std::string> certificate_pem(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return fail(failure("certificate PEM"));
    return bio_text(bio.get());
}

// Builds the extension from its textual value. The context names both certificates because some
// values are computed: "hash" takes the key identifier from the subject's public key, which must
// therefore be set beforehand.
Result<void> add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // -1 appends at the end. The certificate takes a copy, so the local extension is still freed
    // here.
    if (!extension || X509_add_ext(cert, extension.get(), -1) != 1) return fail(failure("certificate extension"));
    return {};
}

// A version 3 certificate for `subject_key`, signed with `issuer_key`. A null
// issuer makes a self-signed certificate authority.
Result<Cert> make_certificate(const char* common_name, EVP_PKEY* subject_key, X509* issuer, EVP_PKEY* issuer_key) {
    Cert cert(X509_new());
    if (!cert) return fail(failure("certificate allocation"));
    // Sixteen random bytes with the top bit cleared leave 127 random bits, which makes a repeated
    // serial practically impossible without keeping a counter.
    unsigned char serial_bytes[16];
    if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) return fail(failure("serial number"));
    serial_bytes[0] &= 0x7f;  // keep the serial positive
    std::unique_ptr<BIGNUM, Deleter<BN_free>> serial(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
    // Version 3 is required for the extensions added below. In the name entry, the first -1 lets
    // OpenSSL measure the text and the second appends the entry.
    if (!serial || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds) ||
        X509_set_pubkey(cert.get(), subject_key) != 1 ||
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) != 1)
        return fail(failure("certificate fields"));

    // For the root, the signer is the certificate itself, so its subject name must already be set
    // before it is copied as the issuer.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1)
        return fail(failure("certificate issuer"));
    if (issuer == nullptr) {
        TRY_VOID(add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE"));
        TRY_VOID(add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash"));
    } else {
        // CA:FALSE stops the host and device certificates from being accepted as issuers of
        // others.
        TRY_VOID(add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE"));
        TRY_VOID(add_extension(cert.get(), signer, NID_key_usage,
                               "critical,digitalSignature,keyEncipherment"));
        TRY_VOID(add_extension(cert.get(), signer, NID_subject_key_identifier, "hash"));
    }
    // Signing comes last because the signature covers every field and extension; a change after it
    // would make it invalid. The call returns the signature's size, 256 bytes for a 2048-bit key,
    // and 0 on failure.
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return fail(failure("certificate signature"));
    return cert;
}

}  // namespace

// Declaring this destructor means the struct gets no implicit move, so even `std::move` copies the
// strings. Each copy wipes its own keys when it is destroyed.
PairingCredentials::~PairingCredentials() {
    secret::wipe(root_private_key);
    secret::wipe(host_private_key);
}

Result<PairingCredentials> make_pairing_credentials(std::span<const std::uint8_t> device_public_key_pem) {
    // Read first, so an unusable key from the phone fails before the slow generation of two RSA
    // keys.
    PKey device_key = TRY(read_public_key(device_public_key_pem));
    PKey root_key = TRY(generate_key());
    PKey host_key = TRY(generate_key());

    // The root's key is both the certified and the signing key; the two certificates after it
    // reuse it as signer.
    Cert root = TRY(make_certificate("Pairing Root", root_key.get(), nullptr, root_key.get()));
    Cert host = TRY(make_certificate("Pairing Host", host_key.get(), root.get(), root_key.get()));
    Cert device = TRY(make_certificate("Pairing Device", device_key.get(), root.get(), root_key.get()));

    PairingCredentials credentials;
    credentials.root_certificate = TRY(certificate_pem(root.get()));
    credentials.root_private_key = TRY(private_key_pem(root_key.get()));
    credentials.host_certificate = TRY(certificate_pem(host.get()));
    credentials.host_private_key = TRY(private_key_pem(host_key.get()));
    // There is no private key to go with this certificate: the phone keeps its own.
    credentials.device_certificate = TRY(certificate_pem(device.get()));
    return credentials;
}

}  // namespace device
