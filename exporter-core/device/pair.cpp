/*
 * Carries out one pairing as a coroutine, collecting its results in a single `NewPairRecord`.
 * usbmuxd supplies the system BUID, and lockdown supplies the phone's public key and WiFi address;
 * certificates are then made for that key. The same "Pair" request is repeated until the phone
 * accepts or fails with something other than an open dialog. Only after acceptance is the record
 * written out and given to usbmuxd, so a refused pairing stores nothing. A failure at any step
 * ends the whole task.
 */
#include "device/pair.h"

#include "device/pair_certificates.h"
#include "device/pair_record.h"

namespace device {
namespace {

// For answers that arrived but lack what pairing needs, as opposed to failures that the connection
// or lockdown reported.
error::Error unexpected_answer(const char* what) {
    return error::from_device_error(
        error::DeviceError{error::DeviceErrorKind::Other, std::string("unexpected response from device: ") + what});
}

Unexpected device_error(error::DeviceError failure) { return fail(error::from_device_error(std::move(failure))); }

}  // namespace

Task<Result<void>> pair(std::string udid) { return pair(std::move(udid), ClientConfig{}, kPairingResendDelay); }

Task<Result<void>> pair(std::string udid, ClientConfig config, std::chrono::milliseconds resend_delay) {
    auto finding = find(udid, config);
    auto found = co_await std::move(finding);
    if (!found) co_return fail(found.error());

    auto opening = UsbmuxdConnection::open(config);
    auto usbmuxd = co_await std::move(opening);
    if (!usbmuxd) co_return device_error(usbmuxd.error());
    Plist read_buid = plist_dict();
    plist_set(read_buid.get(), "MessageType", plist_string("ReadBUID"));
    auto buid_exchange = usbmuxd->exchange(std::move(read_buid));
    auto buid_answer = co_await std::move(buid_exchange);
    if (!buid_answer) co_return device_error(buid_answer.error());
    // The BUID goes into both the phone's copy of the record and the stored one, and
    // `start_session` later sends it back from the record.
    auto system_buid = plist_get_string(buid_answer->get(), "BUID");
    if (!system_buid) co_return fail(unexpected_answer("missing BUID string in ReadBUID response"));

    Provider phone = provider(*found, config);
    auto connecting = phone.lockdown();
    auto lockdown = co_await std::move(connecting);
    if (!lockdown) co_return device_error(lockdown.error());

    NewPairRecord record;
    // Each run makes a new host identity, so pairing again does not reuse the one from an earlier
    // record.
    record.host_id = make_host_id();
    record.system_buid = *system_buid;

    // Read with a plain request: an answer without "Value" is an unexpected
    // answer, not a failed request.
    auto public_key_request = lockdown->new_request("GetValue");
    plist_set(public_key_request.get(), "Key", plist_string("DevicePublicKey"));
    auto public_key_exchange = lockdown->request(std::move(public_key_request));
    auto public_key_answer = co_await std::move(public_key_exchange);
    if (!public_key_answer) co_return device_error(public_key_answer.error());
    // The key arrives as a data node holding PEM text. It is kept byte for byte, because the same
    // bytes go back to the phone in the pair record.
    auto public_key = plist_data_value(plist_get(public_key_answer->get(), "Value"));
    if (!public_key) co_return fail(unexpected_answer("missing DevicePublicKey data in pair response"));
    record.device_public_key = std::move(*public_key);

    auto wifi_request = lockdown->new_request("GetValue");
    plist_set(wifi_request.get(), "Key", plist_string("WiFiAddress"));
    auto wifi_exchange = lockdown->request(std::move(wifi_request));
    auto wifi_answer = co_await std::move(wifi_exchange);
    if (!wifi_answer) co_return device_error(wifi_answer.error());
    auto wifi_address = plist_string_value(plist_get(wifi_answer->get(), "Value"));
    if (!wifi_address) co_return fail(unexpected_answer("missing WiFiAddress string in pair response"));
    record.wifi_mac_address = std::move(*wifi_address);

    // This has to wait for the phone's public key, since the device certificate is issued for it.
    auto credentials = make_pairing_credentials(record.device_public_key);
    if (!credentials) co_return fail(credentials.error());
    record.credentials = std::move(*credentials);

    Plist request = lockdown->new_request("Pair");
    plist_set(request.get(), "HostName", plist_string(kLabel));
    // The dictionary is built before the phone has answered, so it cannot hold an escrow bag.
    plist_set(request.get(), "PairRecord", pair_record_for_phone(record));
    plist_set(request.get(), "ProtocolVersion", plist_string("2"));
    Plist options = plist_dict();
    plist_set(options.get(), "ExtendedPairingErrors", plist_bool(true));
    plist_set(request.get(), "PairingOptions", std::move(options));

    Plist answer;
    for (;;) {
        // `request` consumes its body, so each round sends a copy. Every repeat therefore carries
        // the same host ID and certificates, and the accepted ones match the record stored below.
        auto asking = lockdown->request(Plist(plist_copy(request.get())));
        auto outcome = co_await std::move(asking);
        if (outcome) {
            answer = std::move(*outcome);
            break;
        }
        // A pending dialog is the one error worth repeating. Others, such as UserDeniedPairing or
        // a timeout, end the pairing. The connection survives a pending answer because that
        // exchange was complete.
        if (outcome.error().kind != error::DeviceErrorKind::PairingDialogResponsePending)
            co_return device_error(outcome.error());
        // The user has not answered the trust dialog yet.
        co_await Sleep(resend_delay);
    }
    // The escrow bag comes with the accepting answer, so the stored record can be written only
    // after the loop.
    record.escrow_bag = plist_get_data(answer.get(), "EscrowBag");

    std::string stored = stored_pair_record_xml(record);
    // An empty text is how `stored_pair_record_xml` shows failure; stopping here keeps an empty
    // record from reaching usbmuxd.
    if (stored.empty()) co_return fail(error::Error::device("the pair record cannot be serialized"));

    auto reopening = UsbmuxdConnection::open(config);
    auto saving_connection = co_await std::move(reopening);
    if (!saving_connection) co_return device_error(saving_connection.error());
    Plist save = plist_dict();
    plist_set(save.get(), "MessageType", plist_string("SavePairRecord"));
    // The record travels as a data node holding its XML text, not as a nested dictionary.
    plist_set(save.get(), "PairRecordData",
              plist_data({reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()}));
    plist_set(save.get(), "PairRecordID", plist_string(udid));
    auto save_exchange = saving_connection->exchange(std::move(save));
    auto saved = co_await std::move(save_exchange);
    if (!saved) co_return device_error(saved.error());
    auto number = plist_uint_value(plist_get(saved->get(), "Number"));
    // A reply alone does not mean that the record was kept: usbmuxd reports the result in
    // "Number", where 0 stands for success.
    if (number != 0u) co_return fail(unexpected_answer("SavePairRecord did not return success"));
    co_return Result<void>();
}

}  // namespace device
