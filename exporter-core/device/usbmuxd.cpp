/*
 * Talks to usbmuxd in property-list messages, one request and one reply at a time, over a single
 * Unix socket. The public requests build a dictionary and pass it to exchange, which numbers it,
 * applies the time limit and checks that the reply carries the same number. Any failed exchange
 * marks the connection as broken, which later requests on it see first. A successful connect ends
 * the message phase: the socket leaves the UsbmuxdConnection and becomes a plain byte stream to
 * the phone.
 */
#include "device/usbmuxd.h"

#include "base/version.h"

namespace device {
namespace {

// Runs one exchange against the usbmuxd time limit.
template <typename T>
Task<DeviceResult<T>> within(Task<DeviceResult<T>> exchange, std::chrono::milliseconds limit, std::string what) {
    // Index 1 of the outcome means that the Sleep finished first; index 0 holds the exchange's own
    // result, which may itself be a failure.
    auto outcome = co_await race(std::move(exchange), Sleep(limit));
    if (outcome.index() == 1) co_return device_failure(what + " timed out");
    co_return std::get<0>(std::move(outcome));
}

// Reads exactly one reply. A reply with another tag is not skipped but fails the exchange, and so
// makes the connection unusable.
Task<DeviceResult<Plist>> tagged_exchange(UnixStream& stream, std::uint32_t tag, Plist request) {
    CO_TRY_VOID(co_await send_usbmuxd_message(stream, tag, std::move(request)));
    CO_TRY(reply, co_await receive_usbmuxd_message(stream));
    if (reply.tag != tag)
        co_return device_failure("usbmuxd answered tag " + std::to_string(reply.tag) + " instead of " + std::to_string(tag));
    co_return std::move(reply.body);
}

Plist request(const char* message_type) {
    auto dict = plist_dict();
    plist_set(dict.get(), "MessageType", plist_string(message_type));
    return dict;
}

}  // namespace

// Numbers without a name here keep their value in the text: 4 becomes "result 4".
std::string describe_usbmuxd_result(std::uint64_t number) {
    switch (number) {
    case 0: return "success";
    case 1: return "bad command";
    case 2: return "bad device";
    case 3: return "connection refused";
    case 6: return "bad version";
    default: return "result " + std::to_string(number);
    }
}

Task<DeviceResult<UsbmuxdConnection>> UsbmuxdConnection::open(ClientConfig config) {
    // Copied out because `config` is moved into the connection after the wait.
    const auto limit = config.usbmuxd_limit;
    CO_TRY(stream, co_await within(UnixStream::connect(config.usbmuxd_socket), limit, "connecting to usbmuxd"));
    co_return UsbmuxdConnection(std::move(config), std::move(stream));
}

Task<DeviceResult<Plist>> UsbmuxdConnection::exchange(Plist body) {
    // After a failed exchange a late reply may still be on its way: the
    // connection is not trusted again.
    if (broken_) co_return device_failure("the usbmuxd connection is no longer usable");
    // Tags start at 1 and are used up even by requests that fail.
    const std::uint32_t tag = next_tag_++;
    // Built before `body` is moved away, so a timeout can name its request, as in "usbmuxd
    // ListDevices timed out".
    std::string what = "usbmuxd request";
    if (auto type = plist_get_string(body.get(), "MessageType")) what = "usbmuxd " + *type;
    auto reply = co_await within(tagged_exchange(*stream_, tag, std::move(body)), config_.usbmuxd_limit, what);
    // Covers timeouts, stream errors and wrong tags alike. A reply that arrives but refuses the
    // request is no failure at this level and leaves the connection usable.
    if (!reply) broken_ = true;
    co_return std::move(reply);
}

Task<DeviceResult<std::vector<DeviceRecord>>> UsbmuxdConnection::list_devices() {
    auto body = request("ListDevices");
    plist_set(body.get(), "ClientVersionString", plist_string(kProduct));
    plist_set(body.get(), "kLibUSBMuxVersion", plist_uint(3));
    CO_TRY(reply, co_await exchange(std::move(body)));
    plist_t list = plist_get(reply.get(), "DeviceList");
    // A reply without the array is either a refusal, recognised by its "Number", or malformed; the
    // two get different messages.
    if (!list || plist_get_node_type(list) != PLIST_ARRAY) {
        if (auto number = plist_get_uint(reply.get(), "Number"))
            co_return device_failure("usbmuxd refused the device list: " + describe_usbmuxd_result(*number));
        co_return device_failure("usbmuxd's device list has no DeviceList");
    }
    std::vector<DeviceRecord> records;
    const std::uint32_t count = plist_array_get_size(list);
    for (std::uint32_t i = 0; i < count; ++i) {
        plist_t entry = plist_array_get_item(list, i);
        plist_t properties = plist_get(entry, "Properties");
        auto device_id = plist_get_uint(entry, "DeviceID");
        auto udid = plist_get_string(properties, "SerialNumber");
        auto type = plist_get_string(properties, "ConnectionType");
        // The optionals are tested before they are read, and the range test makes the narrowing to
        // 32 bits below lossless. One bad entry does not spoil the listing.
        if (!device_id || *device_id > UINT32_MAX || !udid || !valid_udid(*udid) || !type || type->empty()) continue;
        DeviceRecord record;
        record.udid = std::move(*udid);
        record.connection_type = std::move(*type);
        record.device_id = static_cast<std::uint32_t>(*device_id);
        // The address is optional: an entry without it is still listed.
        if (auto address = plist_get_data(properties, "NetworkAddress")) record.network_address = std::move(*address);
        records.push_back(std::move(record));
    }
    co_return std::move(records);
}

Task<DeviceResult<Bytes>> UsbmuxdConnection::read_pair_record_data(std::string udid) {
    auto body = request("ReadPairRecord");
    plist_set(body.get(), "PairRecordID", plist_string(udid));
    CO_TRY(reply, co_await exchange(std::move(body)));
    // The data decides success; "Number" is consulted only to explain its absence.
    if (auto data = plist_get_data(reply.get(), "PairRecordData")) co_return std::move(*data);
    if (auto number = plist_get_uint(reply.get(), "Number"))
        co_return device_failure("usbmuxd has no pair record: " + describe_usbmuxd_result(*number));
    co_return device_failure("usbmuxd's pair record answer has no PairRecordData");
}

// Takes the connection by value because it can carry no further requests once it is a tunnel. On
// failure it is destroyed with this task, so a new attempt needs a newly opened connection.
Task<DeviceResult<std::unique_ptr<ByteStream>>> UsbmuxdConnection::connect(UsbmuxdConnection connection,
                                                                            std::uint32_t device_id,
                                                                            std::uint16_t port) {
    auto body = request("Connect");
    plist_set(body.get(), "DeviceID", plist_uint(device_id));
    // Swaps the two bytes, and the cast drops what the shift pushes above 16 bits: port 1234 is
    // 0x04D2 and is sent as 0xD204, which is 53764.
    plist_set(body.get(), "PortNumber", plist_uint(static_cast<std::uint16_t>((port >> 8) | (port << 8))));
    CO_TRY(reply, co_await connection.exchange(std::move(body)));
    auto number = plist_get_uint(reply.get(), "Number");
    if (!number) co_return device_failure("usbmuxd's answer to Connect has no result");
    if (*number != 0)
        co_return device_failure("usbmuxd could not connect to port " + std::to_string(port) + " of the device: " +
                                 describe_usbmuxd_result(*number));
    // Only the socket is moved out; the tag counter and the settings end with `connection`.
    co_return std::unique_ptr<ByteStream>(std::move(connection.stream_));
}

}  // namespace device
