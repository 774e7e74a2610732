/*
 * Checks how pairing credentials are made and how a pair record is turned into property lists. The
 * credential tests feed a real RSA public key, or garbage, to make_pairing_credentials and inspect
 * the resulting PEM texts with OpenSSL. The record tests use short placeholder strings in place of
 * certificates, because those functions carry the bytes along and the tests compare them
 * literally. One list is meant for the phone and one for storage, and the exact key order of both
 * is part of what is checked.
 */
#include "device/pair_record.h"

#include <gtest/gtest.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <regex>

namespace device {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// The phone hands out its public key as PEM PKCS#1 "RSA PUBLIC KEY".
std::string phone_public_key_pem(EVP_PKEY* key, const char* structure) {
    // Only the public half is selected. For an RSA key, "type-specific" gives the PKCS#1 form,
    // while "SubjectPublicKeyInfo" gives the general "PUBLIC KEY" form.
    OSSL_ENCODER_CTX* encoder =
        OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "PEM", structure, nullptr);
    // A null pointer makes the encoder allocate the buffer itself, so it has to be released with
    // OPENSSL_free once the text has been copied into the string.
    unsigned char* out = nullptr;
    size_t length = 0;
    EXPECT_EQ(OSSL_ENCODER_to_data(encoder, &out, &length), 1);
    OSSL_ENCODER_CTX_free(encoder);
    std::string pem(reinterpret_cast<char*>(out), length);
    OPENSSL_free(out);
    return pem;
}

Cert read_cert(const std::string& pem) {
    // The BIO reads straight from the string's memory without copying it, so the string must
    // outlive the BIO. The parsed certificate stands on its own, and is null when the text does
    // not parse.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

// Gives a null key when the text does not parse, which the callers assert on before using it.
Key read_private(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return key;
}

// A view, not a copy: the string must stay alive and unchanged while the span is in use.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PairingCredentials, CertificatesChainToTheRootAndCertifyThePhonesKey) {
    // One phone key serves both rounds, so the encoding of its public half is the only input that
    // differs.
    Key phone(EVP_RSA_gen(1024));
    for (const char* structure : {"type-specific", "SubjectPublicKeyInfo"}) {
        std::string pem = phone_public_key_pem(phone.get(), structure);
        auto made = make_pairing_credentials(bytes(pem));
        // Must be an ASSERT, since the lines below dereference the result.
        ASSERT_TRUE(made.has_value()) << made.error();
        Cert root = read_cert(made->root_certificate);
        Cert host = read_cert(made->host_certificate);
        Cert device = read_cert(made->device_certificate);
        ASSERT_TRUE(root && host && device);
        Key root_key = read_private(made->root_private_key);
        Key host_key = read_private(made->host_private_key);
        ASSERT_TRUE(root_key && host_key);
        // The reader above accepts PKCS#8 as well as PKCS#1 keys, so only the PEM label shows that
        // the PKCS#1 form was written.
        EXPECT_NE(made->root_private_key.find("BEGIN RSA PRIVATE KEY"), std::string::npos);

        // Borrowed from the root certificate: it is not freed here and is valid only while that
        // certificate lives.
        EVP_PKEY* root_public = X509_get0_pubkey(root.get());
        // X509_verify checks the signature alone, not dates, names or CA rights. The root is
        // checked against its own key, as it is self-signed.
        EXPECT_EQ(X509_verify(root.get(), root_public), 1);
        EXPECT_EQ(X509_verify(host.get(), root_public), 1);
        EXPECT_EQ(X509_verify(device.get(), root_public), 1);
        // The phone proves itself with its own key, so its certificate must carry exactly that
        // key. Comparing with 1 matters, as EVP_PKEY_eq can also return negative values.
        EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(device.get()), phone.get()), 1);
        EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(host.get()), host_key.get()), 1);
        EXPECT_EQ(EVP_PKEY_eq(root_public, root_key.get()), 1);
        // 1 means a version 3 certificate whose basic constraints mark it as a CA. Other nonzero
        // results stand for weaker hints, so a plain truth test would accept too much.
        EXPECT_EQ(X509_check_ca(root.get()), 1);
        EXPECT_EQ(X509_check_ca(host.get()), 0);
        EXPECT_EQ(X509_check_ca(device.get()), 0);
    }
}

TEST(PairingCredentials, AKeyThatIsNotAnRsaPublicKeyIsADeviceError) {
    // Three ways to fail: no bytes at all, proper PEM framing around a body that decodes to three
    // zero bytes, and text with no PEM framing.
    for (std::string garbage : {std::string(), std::string("-----BEGIN RSA PUBLIC KEY-----\nAAAA\n-----END RSA PUBLIC KEY-----\n"),
                                std::string("not a key")}) {
        auto made = make_pairing_credentials(bytes(garbage));
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().kind(), error::Kind::Device);
    }
}

// Each credential has its own text, so a value stored under the wrong key shows up in the
// comparisons.
NewPairRecord sample_record(bool with_escrow_bag) {
    NewPairRecord record;
    record.credentials = {"ROOTCERT", "ROOTKEY", "HOSTCERT", "HOSTKEY", "DEVCERT"};
    record.host_id = make_host_id();
    record.system_buid = "BUID-1";
    record.wifi_mac_address = "aa:bb:cc:dd:ee:ff";
    record.device_public_key = {'P', 'K'};
    if (with_escrow_bag) record.escrow_bag = std::vector<std::uint8_t>{1, 2, 3};
    return record;
}

// Lists the keys in the dictionary's own order, so callers compare order as well as content.
std::vector<std::string> keys_of(plist_t dict) {
    std::vector<std::string> keys;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The key is a fresh copy that the caller frees, while the value still belongs to the
        // dictionary. A null key marks the end.
        plist_dict_next_item(dict, it, &key, &value);
        if (key == nullptr) break;
        keys.emplace_back(key);
        free(key);
    }
    free(it);
    return keys;
}

TEST(PairRecord, ThePhoneGetsCertificatesAndPublicDataOnly) {
    // The escrow bag is filled in here so that its absence from the phone's list means it was left
    // out, not that it was never there.
    NewPairRecord record = sample_record(true);
    Plist sent = pair_record_for_phone(record);
    EXPECT_EQ(keys_of(sent.get()),
              (std::vector<std::string>{"DevicePublicKey", "DeviceCertificate", "HostCertificate", "HostID",
                                        "RootCertificate", "WiFiMACAddress", "SystemBUID"}));
    EXPECT_EQ(plist::data_of(plist::item(sent.get(), "DeviceCertificate")),
              (std::vector<std::uint8_t>{'D', 'E', 'V', 'C', 'E', 'R', 'T'}));
    EXPECT_EQ(plist::string_of(plist::item(sent.get(), "HostID")), record.host_id);
    // Key names stand as plain text in the XML, so this would also find a HostPrivateKey or
    // RootPrivateKey in a nested dictionary.
    std::string xml = plist::to_xml(sent.get());
    EXPECT_EQ(xml.find("Private"), std::string::npos);
}

TEST(PairRecord, TheStoredRecordKeepsTheKeysAndTheEscrowBagWhenGiven) {
    for (bool with_bag : {true, false}) {
        NewPairRecord record = sample_record(with_bag);
        std::string xml = stored_pair_record_xml(record);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        ASSERT_EQ(xml.rfind("<?xml", 0), 0u);
        Plist stored = plist::parse(xml);
        std::vector<std::string> expected{"DeviceCertificate", "HostPrivateKey", "HostCertificate", "RootPrivateKey",
                                          "RootCertificate",   "SystemBUID",     "HostID"};
        // The bag sits between HostID and WiFiMACAddress, giving nine keys with it and eight
        // without. When not given, its key is missing altogether, not present with empty data.
        if (with_bag) expected.push_back("EscrowBag");
        expected.push_back("WiFiMACAddress");
        EXPECT_EQ(keys_of(stored.get()), expected);
        EXPECT_EQ(plist::data_of(plist::item(stored.get(), "HostPrivateKey")),
                  (std::vector<std::uint8_t>{'H', 'O', 'S', 'T', 'K', 'E', 'Y'}));
        EXPECT_EQ(plist::data_of(plist::item(stored.get(), "RootPrivateKey")),
                  (std::vector<std::uint8_t>{'R', 'O', 'O', 'T', 'K', 'E', 'Y'}));
        EXPECT_EQ(plist::string_of(plist::item(stored.get(), "WiFiMACAddress")), "aa:bb:cc:dd:ee:ff");
    }
}

TEST(PairRecord, HostIdsAreNewUpperCaseVersion4Uuids) {
    std::string first = make_host_id();
    std::string second = make_host_id();
    EXPECT_NE(first, second);
    // The third group must start with 4, the version, and the fourth with 8, 9, A or B, the
    // variant bits. regex_match needs the whole text to fit, so extra characters or lower case
    // fail.
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first, form)) << first;
}

}  // namespace
}  // namespace device
