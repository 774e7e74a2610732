// Byte streams of the device-services client: a Unix-domain socket, and the
// interface that the TLS layer and the message framings work over. The socket
// is read and written on the thread that polls; the runtime's driver thread
// only wakes that thread when the socket was not ready.
//
// Every failure is an `error::DeviceError` whose description says what went
// wrong; the device operations turn it into the core's error with
// `error::from_device_error`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "device/runtime.h"

namespace device {

template <typename T>
using DeviceResult = std::expected<T, error::DeviceError>;

inline std::unexpected<error::DeviceError> device_failure(std::string description) {
    return std::unexpected(error::DeviceError{error::DeviceErrorKind::Other, std::move(description)});
}

// Unwraps a DeviceResult inside a coroutine, handing its error to our caller:
//   CO_TRY(stream, co_await UnixStream::connect(path));
#define CO_TRY(name, expr)                                              \
    auto name##_result_ = (expr);                                       \
    if (!name##_result_)                                                \
        co_return std::unexpected(std::move(name##_result_).error());   \
    auto name = std::move(*name##_result_)
#define CO_TRY_VOID(expr)                                               \
    do {                                                                \
        auto qv_co_try_result_ = (expr);                                \
        if (!qv_co_try_result_)                                         \
            co_return std::unexpected(std::move(qv_co_try_result_).error()); \
    } while (false)

using Bytes = std::vector<std::uint8_t>;

// Reading that a stream does ahead of its consumer on the runtime's driver
// thread, so that a long transfer needs no thread of the consumer's to wake
// for each arrival. Each arrival goes to `deliver` on the driver thread,
// which answers whether there is room for more; without room, reading pauses
// until `resume`. The failure that stops it (the peer closing included) goes
// to `end`, once. Dropping the last handle stops it.
class ReadAhead {
public:
    using Deliver = std::function<bool(std::span<const std::uint8_t>)>;
    using End = std::function<void(error::DeviceError)>;
    virtual ~ReadAhead() = default;
    // Callable from any thread, any number of times, also after the stream has gone.
    virtual void resume() = 0;
};

class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual Task<DeviceResult<Done>> write_all(Bytes bytes) = 0;
    // Up to `max` bytes, at least one; the peer closing is a failure.
    virtual Task<DeviceResult<Bytes>> read_some(std::size_t max) = 0;
    // Up to `buffer.size()` bytes into `buffer`, at least one; the peer
    // closing is a failure. `buffer` must outlive the task.
    virtual Task<DeviceResult<std::size_t>> read_into(std::span<std::uint8_t> buffer);
    // Exactly `count` bytes.
    Task<DeviceResult<Bytes>> read_exact(std::size_t count);
    // Starts reading ahead where the stream can; none where it cannot, and
    // the consumer then reads itself. No other read may run alongside.
    virtual std::shared_ptr<ReadAhead> read_ahead(ReadAhead::Deliver, ReadAhead::End) { return nullptr; }
};

// A connected Unix-domain stream socket. Dropping it closes the socket at once
// and abandons any read or write still in flight.
class UnixStream final : public ByteStream {
public:
    static Task<DeviceResult<std::unique_ptr<UnixStream>>> connect(std::string path);
    ~UnixStream() override;

    Task<DeviceResult<Done>> write_all(Bytes bytes) override;
    Task<DeviceResult<Bytes>> read_some(std::size_t max) override;
    Task<DeviceResult<std::size_t>> read_into(std::span<std::uint8_t> buffer) override;
    std::shared_ptr<ReadAhead> read_ahead(ReadAhead::Deliver deliver, ReadAhead::End end) override;

    struct Core;

private:
    explicit UnixStream(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
};

}  // namespace device
