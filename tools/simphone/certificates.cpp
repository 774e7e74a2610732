/*
 * Creates P-256 keys and X.509 certificates with OpenSSL, passes them around as PEM text, and
 * packs a pairing's set into an XML property list. One function builds both roots and leaves:
 * without an issuer it signs with the new key, otherwise it parses the issuer's PEM again and
 * signs with that. The root must therefore exist before the host and device identities. The serial
 * counter is the only state kept between calls, and a failed check throws.
 */
#include "simphone/certificates.h"

#include <atomic>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <plist/plist.h>

namespace simphone {
namespace {

// Puts the OpenSSL free function into the pointer's type, so objects are released even when a
// check throws halfway through.
template <typename T, void (*F)(T*)>
struct Free {
    void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Free<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("simphone certificates: ") + what);
}

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The data points into the BIO's own buffer and has no terminator, so it is copied by length
    // while the BIO still exists.
    return std::string(data, static_cast<std::size_t>(n));
}

KeyPtr read_key(const std::string& pem) {
    // The BIO reads the string in place, so `pem` must stay alive until parsing ends. Unreadable
    // PEM gives a null pointer, which the caller has to check.
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

CertPtr read_cert(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return CertPtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    // The context starts uninitialised; this marks it as having no configuration database, which
    // the next call doesn't do.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // The certificate stores its own copy, so the extension is still ours to free. The -1 appends
    // it at the end.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

Identity make_identity(const std::string& common_name, const Identity* issuer) {
    // Shared by all calls and atomic, so certificates made on different threads still get distinct
    // serials.
    static std::atomic<long> serial{1};
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    CertPtr cert(X509_new());
    // The encoded version counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Starting an hour in the past keeps the certificate valid for a peer whose clock is somewhat
    // behind. The end lies 3650 days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                               -1, 0);
    X509_set_pubkey(cert.get(), key.get());

    KeyPtr issuer_key;
    CertPtr issuer_cert;
    if (issuer) {
        issuer_key = read_key(issuer->private_key);
        issuer_cert = read_cert(issuer->certificate);
        // The issuer needs its private key as well as its certificate, since it signs below.
        check(issuer_key && issuer_cert, "issuer");
        // Must equal the issuer's subject name, or verifiers can't link the two certificates into
        // a chain.
        X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer_cert.get()));
        add_extension(cert.get(), issuer_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    } else {
        X509_set_issuer_name(cert.get(), name);
        add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    }
    // Signing comes last because the signature covers every field set above; a later change would
    // invalidate it. The call returns the signature's size, or zero on failure.
    check(X509_sign(cert.get(), issuer ? issuer_key.get() : key.get(), EVP_sha256()) > 0, "signing");

    Identity out;
    BioPtr cert_bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(cert_bio.get(), cert.get());
    out.certificate = bio_text(cert_bio.get());
    BioPtr key_bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and can be read back without a
    // passphrase.
    PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    out.private_key = bio_text(key_bio.get());
    return out;
}

PairingIdentities PairingIdentities::generate() {
    PairingIdentities ids;
    ids.root = make_identity("Simulated Root", nullptr);
    ids.host = make_identity("Simulated Host", &ids.root);
    ids.device = make_identity("Simulated Device", &ids.root);
    return ids;
}

std::vector<std::uint8_t> pair_record_xml(const PairingIdentities& ids, const std::string& host_id,
                                          const std::string& system_buid) {
    plist_t dict = plist_new_dict();
    // The PEM text goes in as data nodes, not strings, and each node holds its own copy.
    auto data = [](const std::string& s) { return plist_new_data(s.data(), s.size()); };
    plist_dict_set_item(dict, "DeviceCertificate", data(ids.device.certificate));
    plist_dict_set_item(dict, "HostPrivateKey", data(ids.host.private_key));
    plist_dict_set_item(dict, "HostCertificate", data(ids.host.certificate));
    plist_dict_set_item(dict, "RootPrivateKey", data(ids.root.private_key));
    plist_dict_set_item(dict, "RootCertificate", data(ids.root.certificate));
    plist_dict_set_item(dict, "SystemBUID", plist_new_string(system_buid.c_str()));
    plist_dict_set_item(dict, "HostID", plist_new_string(host_id.c_str()));
    plist_dict_set_item(dict, "WiFiMACAddress", plist_new_string("00:11:22:33:44:55"));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict, &xml, &length);
    // Copied out because the XML buffer belongs to libplist and is released next. Freeing the
    // dictionary also frees the nodes added to it.
    std::vector<std::uint8_t> out(xml, xml + length);
    plist_to_xml_free(xml);
    plist_free(dict);
    return out;
}

}  // namespace simphone
