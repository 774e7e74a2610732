#include "device/stream.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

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
    // The connected socket's descriptor, for the non-blocking calls that the
    // polling thread tries before it waits on the driver. Set once connected,
    // before the stream exists; closed by the driver only after the stream
    // (and so every read or write of it) has gone.
    int fd = -1;
};

namespace {

struct IoOutcome {
    std::error_code ec;
};

// One socket operation started on the driver thread; it completes into shared
// state, so a late completion never touches a dropped frame.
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

// The outcome of one non-blocking call made on the polling thread.
enum class Attempt { Done, WouldBlock, Failed };

Attempt try_receive(int fd, std::span<std::uint8_t> buffer, std::size_t& got, std::error_code& ec) {
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Attempt::Done;
        }
        if (n == 0) {
            ec = asio::error::eof;
            return Attempt::Failed;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Attempt::WouldBlock;
        ec = std::error_code(errno, std::system_category());
        return Attempt::Failed;
    }
}

// Sends from `bytes` until all is gone or the socket is full; `sent` counts up.
Attempt try_send(int fd, std::span<const std::uint8_t> bytes, std::size_t& sent, std::error_code& ec) {
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Attempt::WouldBlock;
        ec = std::error_code(errno, std::system_category());
        return Attempt::Failed;
    }
    return Attempt::Done;
}

// Completes when the socket is ready for `direction` (or with the failure).
SocketOp ready(std::shared_ptr<UnixStream::Core> core, asio::socket_base::wait_type direction) {
    return SocketOp(std::move(core), [direction](auto core, auto slot) {
        core->socket.async_wait(direction, [slot](const std::error_code& ec) { slot->complete(IoOutcome{ec}); });
    });
}

DeviceResult<std::size_t> read_outcome(const std::error_code& ec, std::size_t n) {
    if (ec == asio::error::eof) return device_failure("the device connection was closed");
    if (ec) return device_failure("cannot read from the device connection: " + describe(ec));
    return n;
}

}  // namespace

Task<DeviceResult<std::size_t>> ByteStream::read_into(std::span<std::uint8_t> buffer) {
    CO_TRY(bytes, co_await read_some(buffer.size()));
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    co_return bytes.size();
}

Task<DeviceResult<std::unique_ptr<UnixStream>>> UnixStream::connect(std::string path) {
    auto& runtime = Runtime::get();
    auto core = std::make_shared<Core>(runtime.impl().io);
    SocketOp connecting(core, [path](auto core, auto slot) {
        core->socket.async_connect(asio::local::stream_protocol::endpoint(path),
                                   [core, slot](const std::error_code& ec) {
                                       if (!ec) core->fd = core->socket.native_handle();
                                       slot->complete(IoOutcome{ec});
                                   });
    });
    auto outcome = co_await std::move(connecting);
    if (outcome.ec) {
        // The socket closes with `core` on the driver thread.
        runtime.post_io([core] {
            std::error_code ignored;
            core->socket.close(ignored);
        });
        std::string failure = "cannot connect to " + path + ": " + describe(outcome.ec);
        // Nothing listens there: no socket at all, or one whose daemon ended.
        const bool absent = outcome.ec.category() == asio::error::get_system_category() &&
                            (outcome.ec.value() == ENOENT || outcome.ec.value() == ECONNREFUSED);
        if (absent)
            co_return std::unexpected(error::DeviceError{error::DeviceErrorKind::NoService, std::move(failure)});
        co_return device_failure(std::move(failure));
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

// Both directions try the socket directly on the polling thread and only
// ask the driver to wake them when the socket is not ready: a busy transfer
// costs no thread hand-off per read or write.
Task<DeviceResult<Done>> UnixStream::write_all(Bytes bytes) {
    std::size_t sent = 0;
    for (;;) {
        std::error_code ec;
        Attempt attempt = try_send(core_->fd, bytes, sent, ec);
        if (attempt == Attempt::WouldBlock) {
            auto writable = ready(core_, asio::socket_base::wait_write);
            ec = (co_await std::move(writable)).ec;
        }
        if (ec) co_return device_failure("cannot write to the device connection: " + describe(ec));
        if (attempt == Attempt::Done) co_return Done{};
    }
}

Task<DeviceResult<std::size_t>> UnixStream::read_into(std::span<std::uint8_t> buffer) {
    if (buffer.empty()) co_return std::size_t{0};
    for (;;) {
        std::size_t got = 0;
        std::error_code ec;
        Attempt attempt = try_receive(core_->fd, buffer, got, ec);
        if (attempt != Attempt::WouldBlock) co_return read_outcome(ec, got);
        auto readable = ready(core_, asio::socket_base::wait_read);
        ec = (co_await std::move(readable)).ec;
        if (ec) co_return read_outcome(ec, 0);
    }
}

namespace {

// The driver's side of a read-ahead: one read at a time into `buffer`, each
// started by the completion of the one before while there is room.
class SocketReadAhead final : public ReadAhead, public std::enable_shared_from_this<SocketReadAhead> {
public:
    SocketReadAhead(std::shared_ptr<UnixStream::Core> core, Deliver deliver, End end)
        : core_(std::move(core)), deliver_(std::move(deliver)), end_(std::move(end)) {}

    // Driver thread only, from here on.
    void start() {
        if (stopped_ || reading_ || ended_) return;
        reading_ = true;
        core_->socket.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const std::error_code& ec,
                                                                                          std::size_t n) {
            self->reading_ = false;
            if (self->stopped_) return;
            if (ec) {
                self->ended_ = true;
                auto failure = read_outcome(ec, 0).error();
                self->end_(std::move(failure));
                return;
            }
            if (self->deliver_(std::span(self->buffer_).first(n))) self->start();
        });
    }
    void stop() {
        stopped_ = true;
        if (reading_) {
            std::error_code ignored;
            core_->socket.cancel(ignored);
        }
    }

    void resume() override {
        Runtime::get().post_io([self = shared_from_this()] { self->start(); });
    }

private:
    std::shared_ptr<UnixStream::Core> core_;
    Deliver deliver_;
    End end_;
    Bytes buffer_ = Bytes(1 << 18);
    bool reading_ = false;
    bool stopped_ = false;
    bool ended_ = false;
};

// What the consumer holds: stops the reading when it goes.
class ReadAheadHandle final : public ReadAhead {
public:
    explicit ReadAheadHandle(std::shared_ptr<SocketReadAhead> reader) : reader_(std::move(reader)) {}
    ~ReadAheadHandle() override {
        Runtime::get().post_io([reader = reader_] { reader->stop(); });
    }
    void resume() override { reader_->resume(); }

private:
    std::shared_ptr<SocketReadAhead> reader_;
};

}  // namespace

std::shared_ptr<ReadAhead> UnixStream::read_ahead(ReadAhead::Deliver deliver, ReadAhead::End end) {
    auto reader = std::make_shared<SocketReadAhead>(core_, std::move(deliver), std::move(end));
    reader->resume();
    return std::make_shared<ReadAheadHandle>(std::move(reader));
}

Task<DeviceResult<Bytes>> UnixStream::read_some(std::size_t max) {
    Bytes buffer(std::min<std::size_t>(max, 1 << 18));
    CO_TRY(n, co_await read_into(buffer));
    buffer.resize(n);
    co_return std::move(buffer);
}

}  // namespace device
