#include "device/stream.h"

#include <algorithm>

#include "device/runtime_impl.h"

namespace device {

Task<DeviceResult<Bytes>> ByteStream::read_exact(std::size_t count) {
    Bytes out;
    out.reserve(std::min<std::size_t>(count, 1 << 16));
    while (out.size() < count) {
        CO_TRY(chunk, co_await read_some(count - out.size()));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    co_return std::move(out);
}

struct UnixStream::Core {
    explicit Core(asio::io_context& io) : socket(io) {}
    asio::local::stream_protocol::socket socket;  // driver thread only
};

namespace {

struct IoOutcome {
    std::error_code ec;
    Bytes data;  // what was read
};

// One socket operation started on the driver thread; its buffers live in the
// shared state so that a late completion never touches a dropped frame.
class SocketOp {
public:
    using Start = std::function<void(std::shared_ptr<UnixStream::Core>, std::shared_ptr<Slot<IoOutcome>>)>;
    SocketOp(std::shared_ptr<UnixStream::Core> core, Start start)
        : core_(std::move(core)), start_(std::move(start)), slot_(std::make_shared<Slot<IoOutcome>>()) {}
    SocketOp(SocketOp&& other) noexcept
        : core_(std::move(other.core_)), start_(std::move(other.start_)), slot_(std::move(other.slot_)),
          started_(other.started_), finished_(other.finished_) {
        other.started_ = false;
    }
    SocketOp& operator=(SocketOp&&) = delete;
    ~SocketOp() {
        if (started_ && !finished_ && core_)
            Runtime::get().post_io([core = core_] {
                std::error_code ignored;
                core->socket.cancel(ignored);
            });
    }

    std::optional<IoOutcome> poll(Context& cx) {
        if (!started_) {
            started_ = true;
            Runtime::get().post_io([start = std::move(start_), core = core_, slot = slot_] { start(core, slot); });
        }
        auto outcome = slot_->poll(cx);
        if (outcome) finished_ = true;
        return outcome;
    }

private:
    std::shared_ptr<UnixStream::Core> core_;
    Start start_;
    std::shared_ptr<Slot<IoOutcome>> slot_;
    bool started_ = false;
    bool finished_ = false;
};

std::string describe(const std::error_code& ec) { return ec.message(); }

}  // namespace

Task<DeviceResult<std::unique_ptr<UnixStream>>> UnixStream::connect(std::string path) {
    auto& runtime = Runtime::get();
    auto core = std::make_shared<Core>(runtime.impl().io);
    SocketOp connecting(core, [path](auto core, auto slot) {
        core->socket.async_connect(asio::local::stream_protocol::endpoint(path),
                                   [slot](const std::error_code& ec) { slot->complete(IoOutcome{ec, {}}); });
    });
    auto outcome = co_await std::move(connecting);
    if (outcome.ec) {
        // The socket closes with `core` on the driver thread.
        runtime.post_io([core] {
            std::error_code ignored;
            core->socket.close(ignored);
        });
        co_return device_failure("cannot connect to " + path + ": " + describe(outcome.ec));
    }
    co_return std::unique_ptr<UnixStream>(new UnixStream(std::move(core)));
}

UnixStream::~UnixStream() {
    Runtime::get().post_io([core = std::move(core_)] {
        std::error_code ignored;
        core->socket.shutdown(asio::socket_base::shutdown_both, ignored);
        core->socket.close(ignored);
    });
}

Task<DeviceResult<Done>> UnixStream::write_all(Bytes bytes) {
    auto shared = std::make_shared<Bytes>(std::move(bytes));
    SocketOp writing(core_, [shared](auto core, auto slot) {
        asio::async_write(core->socket, asio::buffer(*shared),
                          [slot, shared](const std::error_code& ec, std::size_t) { slot->complete(IoOutcome{ec, {}}); });
    });
    auto outcome = co_await std::move(writing);
    if (outcome.ec) co_return device_failure("cannot write to the device connection: " + describe(outcome.ec));
    co_return Done{};
}

Task<DeviceResult<Bytes>> UnixStream::read_some(std::size_t max) {
    const std::size_t chunk = std::min<std::size_t>(max, 1 << 18);
    SocketOp reading(core_, [chunk](auto core, auto slot) {
        auto buffer = std::make_shared<Bytes>(chunk);
        core->socket.async_read_some(asio::buffer(*buffer), [slot, buffer](const std::error_code& ec, std::size_t n) {
            buffer->resize(n);
            slot->complete(IoOutcome{ec, std::move(*buffer)});
        });
    });
    auto outcome = co_await std::move(reading);
    if (outcome.ec == asio::error::eof) co_return device_failure("the device connection was closed");
    if (outcome.ec) co_return device_failure("cannot read from the device connection: " + describe(outcome.ec));
    co_return std::move(outcome.data);
}

}  // namespace device
