/*
 * Turns the status a core call fills in into a plain return or an exception, and copies bytes into
 * and out of core-owned buffers. The call writes its outcome through get(); check() then reads it
 * and takes over the error buffer. take_buffer copies before it releases, so its result no longer
 * depends on core memory.
 */
#include "core_client/status.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "core_client/wire.h"

namespace core_client {

void fatal(std::string_view message) {
    std::fprintf(stderr, "Quorvance: fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

// Once check() has taken the error buffer, this finds an empty one and frees nothing.
CallStatus::~CallStatus() { release_buffer(std::exchange(raw_.error_buf, MessageCoreByteBuffer{0, 0, nullptr})); }

void CallStatus::check() {
    const auto code = raw_.code;
    if (code == 0) return;
    if (code == 3) fatal("the core reported a cancelled call; cancellation is not supported");
    // An empty buffer is swapped in before anything throws, so that the destructor cannot free the
    // same memory again.
    const Bytes bytes = take_buffer(std::exchange(raw_.error_buf, MessageCoreByteBuffer{0, 0, nullptr}));
    if (code == 1) throw wire::read_all(bytes, wire::read_core_error);
    if (code == 2) {
        if (bytes.empty()) throw InternalError("the core failed without saying why");
        throw InternalError(wire::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    }
    throw InternalError("the core reported an unexpected status code " + std::to_string(code));
}

MessageCoreByteBuffer to_buffer(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw InternalError("a value too large for the interface");
    CallStatus status;
    auto buffer = message_core_buffer_from_bytes({static_cast<std::int32_t>(bytes.size()), bytes.data()}, status.get());
    status.check();
    return buffer;
}

MessageCoreByteBuffer to_buffer(std::string_view text) {
    return to_buffer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Bytes take_buffer(MessageCoreByteBuffer buffer) {
    Bytes bytes;
    // A buffer with a pointer but zero length copies nothing and is still released.
    if (buffer.data && buffer.len) bytes.assign(buffer.data, buffer.data + buffer.len);
    release_buffer(buffer);
    return bytes;
}

void release_buffer(MessageCoreByteBuffer buffer) noexcept {
    if (!buffer.data) return;
    MessageCoreCallStatus ignored{0, {0, 0, nullptr}};
    message_core_buffer_free(buffer, &ignored);
    // Freeing can itself leave an error buffer. That one is freed too, and a second failure is
    // dropped, so there are at most two calls.
    if (ignored.error_buf.data) {
        MessageCoreCallStatus again{0, {0, 0, nullptr}};
        message_core_buffer_free(ignored.error_buf, &again);
    }
}

}  // namespace core_client
