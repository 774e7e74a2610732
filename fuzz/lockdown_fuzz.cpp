// What the phone says on a lockdown connection and on a service's device
// link: length-prefixed property lists, read message after message until the
// input fails, each read back the way the client reads its answers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "device/framing.h"
#include "device/lockdown.h"

namespace {

using namespace device;

// The input as the phone's side of a connection, in pieces of a size taken
// from the input's length, so that messages also arrive split.
class ReplayStream final : public ByteStream {
public:
    explicit ReplayStream(ByteView input) : input_(input), piece_(1 + input.size() % 53) {}
    Task<DeviceResult<Done>> write_all(Bytes) override { co_return Done{}; }
    Task<DeviceResult<Bytes>> read_some(std::size_t max) override {
        if (offset_ == input_.size()) co_return device_failure("the device connection was closed");
        const std::size_t n = std::min({max, input_.size() - offset_, piece_});
        Bytes out(input_.begin() + offset_, input_.begin() + offset_ + n);
        offset_ += n;
        co_return std::move(out);
    }

private:
    ByteView input_;
    std::size_t piece_;
    std::size_t offset_ = 0;
};

void read_lockdown_answer(plist_t answer) {
    if (plist_get_node_type(answer) != PLIST_DICT) return;
    if (plist_t error = plist_get(answer, "Error")) (void)lockdown_error(plist_string_value(error).value_or("unknown error"));
    (void)plist_bool_value(plist_get(answer, "EnableSessionSSL"));
    (void)plist_get_uint(answer, "Port");
    (void)plist_get_string(answer, "BUID");
    (void)plist_get_data(answer, "EscrowBag");
    plist_t value = plist_get(answer, "Value");
    (void)plist_string_value(value);
    (void)plist_data_value(value);
    (void)plist_bool_value(value);
    (void)plist_uint_value(value);
}

void read_device_link_message(plist_t message) {
    if (plist_array_get_size(message) == 0) return;
    (void)plist_string_value(plist_array_get_item(message, 0));
    if (plist_array_get_size(message) > 1) {
        plist_t second = plist_array_get_item(message, 1);
        (void)plist_uint_value(second);
        (void)plist_get_uint(second, "ErrorCode");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    {
        ReplayStream stream(input);
        while (auto answer = block_on(receive_lockdown_message(stream))) read_lockdown_answer(answer->get());
    }
    {
        ReplayStream stream(input);
        while (auto message = block_on(receive_device_link_message(stream))) read_device_link_message(message->get());
    }
    return 0;
}
