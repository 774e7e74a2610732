/*
 * Speaks the lockdown protocol as strict request and answer over one stream. `connect` reaches the
 * service through usbmuxd and hands the resulting stream to the client; `get_value` and
 * `start_session` build a body with `new_request` and pass it through `request`. A successful
 * `start_session` replaces the plain stream with a TLS one, so later requests use it without
 * further change. The `broken_` flag ends the use of a client whose stream can no longer be
 * matched to its answers.
 */
#include "device/lockdown.h"

#include "device/framing.h"
#include "device/tls.h"

namespace device {
namespace {

// Sending and receiving form one task so that a single time limit can cover both.
Task<DeviceResult<Plist>> round_trip(ByteStream& stream, Plist body) {
    CO_TRY_VOID(co_await send_lockdown_message(stream, std::move(body)));
    co_return co_await receive_lockdown_message(stream);
}

}  // namespace

error::DeviceError lockdown_error(const std::string& answer) {
    using error::DeviceErrorKind;
    // Answers are matched by their exact text; an unlisted one keeps the kind Other and stays
    // readable in the description. Pairing relies on the pending kind to know when to ask again.
    DeviceErrorKind kind = DeviceErrorKind::Other;
    if (answer == "InvalidHostID") kind = DeviceErrorKind::InvalidHostID;
    else if (answer == "PairingDialogResponsePending") kind = DeviceErrorKind::PairingDialogResponsePending;
    else if (answer == "UserDeniedPairing") kind = DeviceErrorKind::UserDeniedPairing;
    else if (answer == "PasswordProtected") kind = DeviceErrorKind::PasswordProtected;
    return {kind, "lockdown error: " + answer};
}

Task<DeviceResult<LockdownClient>> LockdownClient::connect(ClientConfig config, DeviceRecord device, std::string label) {
    CO_TRY(usbmuxd, co_await UsbmuxdConnection::open(config));
    CO_TRY(stream, co_await UsbmuxdConnection::connect(std::move(usbmuxd), device.device_id, kLockdownPort));
    co_return LockdownClient(std::move(config), std::move(stream), std::move(label));
}

Plist LockdownClient::new_request(const char* name) const {
    auto body = plist_dict();
    plist_set(body.get(), "Label", plist_string(label_));
    plist_set(body.get(), "Request", plist_string(name));
    return body;
}

Task<DeviceResult<Plist>> LockdownClient::request(Plist body) {
    if (broken_) co_return device_failure("the lockdown connection is no longer usable");
    std::string what = "lockdown request";
    // The name must be read before the body is moved into the exchange below.
    if (auto name = plist_get_string(body.get(), "Request")) what = "lockdown " + *name;
    // Index 0 of the outcome is the answer, index 1 means that the timer finished first.
    auto outcome = co_await race(round_trip(*stream_, std::move(body)), Sleep(config_.lockdown_limit));
    if (outcome.index() == 1) {
        broken_ = true;
        co_return device_failure(what + " timed out");
    }
    auto reply = std::get<0>(std::move(outcome));
    if (!reply) {
        broken_ = true;
        co_return std::unexpected(std::move(reply).error());
    }
    // From here on the exchange itself is complete, so an unexpected or "Error" answer leaves the
    // client usable and the caller may send another request.
    if (plist_get_node_type(reply->get()) != PLIST_DICT) co_return device_failure(what + ": answer is not a dictionary");
    if (plist_t answer = plist_get(reply->get(), "Error")) {
        auto name = plist_string_value(answer);
        co_return std::unexpected(lockdown_error(name.value_or("unknown error")));
    }
    co_return std::move(*reply);
}

Task<DeviceResult<Plist>> LockdownClient::get_value(std::optional<std::string> domain, std::string key) {
    auto body = new_request("GetValue");
    plist_set(body.get(), "Key", plist_string(key));
    if (domain) plist_set(body.get(), "Domain", plist_string(*domain));
    CO_TRY(reply, co_await request(std::move(body)));
    plist_t value = plist_get(reply.get(), "Value");
    if (!value) co_return device_failure("lockdown has no value for " + key);
    // The value belongs to the reply, which is freed on return, so the caller gets a copy of its
    // own.
    co_return Plist(plist_copy(value));
}

Task<DeviceResult<Done>> LockdownClient::start_session(const PairRecord& record) {
    auto body = new_request("StartSession");
    plist_set(body.get(), "HostID", plist_string(record.host_id));
    plist_set(body.get(), "SystemBUID", plist_string(record.system_buid));
    CO_TRY(reply, co_await request(std::move(body)));
    // Everything after the session starts travels over TLS; a phone that does
    // not ask for it would bypass the check of its certificate.
    if (plist_bool_value(plist_get(reply.get(), "EnableSessionSSL")) != true)
        co_return device_failure("the device did not start TLS for the lockdown session");
    // The handshake takes over the plain stream. If it fails, the client has none to go back to,
    // and `broken_` keeps `request` from touching it.
    auto tls = co_await TlsStream::handshake(std::move(stream_), record, config_.handshake_limit);
    if (!tls) {
        broken_ = true;
        co_return std::unexpected(std::move(tls).error());
    }
    stream_ = std::move(*tls);
    co_return Done{};
}

}  // namespace device
