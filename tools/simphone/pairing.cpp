/*
 * Gives a simulated phone a fresh RSA key and a "Pair" handler that plays the user's answer from a
 * script. enable_pairing stores both in the phone under the simulator's lock; the handler runs
 * later, on the connection's thread, for each "Pair" request. It logs what differs from the
 * expected request, then answers pending, refused or trusted in that order. On trust it writes the
 * host ID, root and TLS identity into the phone, which a later StartSession reads. The handler and
 * the caller share the log, so its mutex guards both sides.
 */
#include "simphone/pairing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/encoder.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <regex>

namespace simphone {
namespace {

// Gives nullopt for a missing node or another type, so a caller can tell that from data of zero
// length.
std::optional<std::string> data_of(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
    char* bytes = nullptr;
    std::uint64_t n = 0;
    plist_get_data_val(node, &bytes, &n);
    std::string out(bytes, n);
    // libplist hands out a malloc'd copy, which the caller has to free.
    std::free(bytes);
    return out;
}

// The phone's own key pair: RSA, its public half as PEM PKCS#1, as phones give it.
struct PhoneKey {
    std::string public_pem;
    std::string private_pem;
    std::shared_ptr<EVP_PKEY> key;
};

PhoneKey make_phone_key() {
    PhoneKey out;
    out.key.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
    auto encode = [&](int selection, const char* structure) {
        OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(out.key.get(), selection, "PEM", structure, nullptr);
        unsigned char* data = nullptr;
        size_t length = 0;
        OSSL_ENCODER_to_data(ctx, &data, &length);
        OSSL_ENCODER_CTX_free(ctx);
        std::string pem(reinterpret_cast<char*>(data), length);
        OPENSSL_free(data);
        return pem;
    };
    // For an RSA key "type-specific" selects the PKCS#1 form, while "PrivateKeyInfo" below selects
    // PKCS#8, which PEM_read_bio_PrivateKey in start_tls can read.
    out.public_pem = encode(OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "type-specific");
    out.private_pem = encode(OSSL_KEYMGMT_SELECT_KEYPAIR, "PrivateKeyInfo");
    return out;
}

std::shared_ptr<X509> read_certificate(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // A failed parse gives a null pointer here, which the "Pair" handler tests before it uses a
    // certificate.
    return std::shared_ptr<X509>(cert, X509_free);
}

Plist answer(const char* error) {
    Plist reply(plist_new_dict());
    plist_dict_set_item(reply.get(), "Request", plist_new_string("Pair"));
    if (error) plist_dict_set_item(reply.get(), "Error", plist_new_string(error));
    return reply;
}

}  // namespace

std::shared_ptr<PairingLog> enable_pairing(Simulator& simulator, const std::string& udid, PairingScript script) {
    auto log = std::make_shared<PairingLog>();
    auto key = std::make_shared<PhoneKey>(make_phone_key());
    // This number stays fixed: the handler compares it with the count of logged requests instead
    // of counting it down.
    auto pending_left = std::make_shared<int>(script.pending);
    simulator.with_phone(udid, [&](Phone& phone) {
        phone.set_value("", "DevicePublicKey",
                        Plist(plist_new_data(key->public_pem.data(), key->public_pem.size())));
        phone.set_string("WiFiAddress", script.wifi_address);
        // The simulator is captured by reference and must outlive the handler; log and key are
        // shared, so they live as long as the handler does. serve_lockdown calls a copy of the
        // handler without holding the simulator's lock, which is what lets it call with_phone
        // below.
        phone.lockdown_handlers["Pair"] = [&simulator, udid, log, key, pending_left, script](Connection&,
                                                                                             plist_t request) {
            // Held to the end of the handler, so the simulator's lock is taken while this one is
            // held. Code inside a with_phone callback must not take the log's mutex, or the two
            // orders can deadlock.
            std::lock_guard lock(log->mutex);
            log->requests.push_back(std::chrono::steady_clock::now());
            auto problem = [&](std::string what) { log->problems.push_back(std::move(what)); };

            // Compares ordered lists, so the right keys in another order are logged as a problem
            // too.
            if (keys_of(request) != std::vector<std::string>{"Label", "Request", "HostName", "PairRecord",
                                                             "ProtocolVersion", "PairingOptions"})
                problem("request keys");
            if (text_of(plist_dict_get_item(request, "Label")) != "Dellmorrow") problem("Label");
            if (text_of(plist_dict_get_item(request, "HostName")) != "Dellmorrow") problem("HostName");
            if (text_of(plist_dict_get_item(request, "ProtocolVersion")) != "2") problem("ProtocolVersion");
            plist_t options = plist_dict_get_item(request, "PairingOptions");
            plist_t extended = options ? plist_dict_get_item(options, "ExtendedPairingErrors") : nullptr;
            // Stays 0 when the option is missing or not a boolean, which then counts as a problem
            // like an explicit false.
            std::uint8_t flag = 0;
            if (extended && plist_get_node_type(extended) == PLIST_BOOLEAN) plist_get_bool_val(extended, &flag);
            if (!flag) problem("ExtendedPairingErrors");

            plist_t record = plist_dict_get_item(request, "PairRecord");
            // Certificates and public data only: a phone needs no private key of ours.
            if (keys_of(record) != std::vector<std::string>{"DevicePublicKey", "DeviceCertificate", "HostCertificate",
                                                            "HostID", "RootCertificate", "WiFiMACAddress",
                                                            "SystemBUID"})
                problem("pair record keys");
            const std::string host_id = text_of(plist_dict_get_item(record, "HostID"));
            // An upper-case version 4 UUID: the third group starts with 4 and the fourth with 8,
            // 9, A or B.
            if (!std::regex_match(host_id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
                problem("HostID " + host_id);
            if (data_of(plist_dict_get_item(record, "DevicePublicKey")) != key->public_pem) problem("DevicePublicKey");
            if (text_of(plist_dict_get_item(record, "WiFiMACAddress")) != script.wifi_address) problem("WiFiMACAddress");
            auto root_pem = data_of(plist_dict_get_item(record, "RootCertificate")).value_or("");
            auto device_pem = data_of(plist_dict_get_item(record, "DeviceCertificate")).value_or("");
            auto host_pem = data_of(plist_dict_get_item(record, "HostCertificate")).value_or("");
            auto root = read_certificate(root_pem);
            auto device = read_certificate(device_pem);
            auto host = read_certificate(host_pem);
            // X509_get0_pubkey and X509_verify below need all three certificates, so one that is
            // missing or unreadable ends the certificate checks here.
            if (!root || !device || !host) {
                problem("certificates");
            } else {
                EVP_PKEY* root_key = X509_get0_pubkey(root.get());
                if (X509_verify(device.get(), root_key) != 1 || X509_verify(host.get(), root_key) != 1)
                    problem("certificates not issued by the root");
                if (EVP_PKEY_eq(X509_get0_pubkey(device.get()), key->key.get()) != 1)
                    problem("device certificate for another key");
            }

            // Problems do not change the answer. The current request is already counted: with
            // pending = 2, requests 1 and 2 get this error and request 3 goes on to the user's
            // answer.
            if (static_cast<int>(log->requests.size()) <= *pending_left) return answer("PairingDialogResponsePending");
            if (!script.refusal.empty()) return answer(script.refusal.c_str());

            log->host_ids.push_back(host_id);
            simulator.with_phone(udid, [&](Phone& p) {
                p.trusted_host_ids.insert(host_id);
                p.trusted_root = root_pem;
                // Pairs the certificate the host made with the key the phone holds; start_tls
                // fails if the two do not match.
                p.tls_identity = Identity{device_pem, key->private_pem};
            });
            Plist reply = answer(nullptr);
            if (script.escrow_bag)
                plist_dict_set_item(reply.get(), "EscrowBag",
                                    plist_new_data(reinterpret_cast<const char*>(script.escrow_bag->data()),
                                                   script.escrow_bag->size()));
            return reply;
        };
    });
    return log;
}

}  // namespace simphone
