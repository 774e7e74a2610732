// How the outcome of a core call reaches the application, and the core-owned
// buffers that carry values across.
//
//   code 0: the result is valid;
//   code 1: the operation's CoreError, thrown;
//   code 2: an unexpected failure inside the core, thrown as InternalError;
//   code 3: a future completed without an outcome: a broken protocol, fatal;
//   any other code: InternalError.
#pragma once

#include <span>
#include <string_view>

#include "core_client/records.h"
#include "message_core.h"

namespace core_client {

// Stops the process with `message` on standard error. For faults that no
// caller could handle: a broken contract, a protocol breach.
[[noreturn]] void fatal(std::string_view message);

// One call's status, set to success; releases an error buffer left in it.
class CallStatus {
public:
    CallStatus() = default;
    ~CallStatus();
    CallStatus(const CallStatus&) = delete;
    CallStatus& operator=(const CallStatus&) = delete;

    MessageCoreCallStatus* get() { return &raw_; }
    // Throws for every code but 0, releasing the error buffer.
    void check();

private:
    MessageCoreCallStatus raw_{0, {0, 0, nullptr}};
};

// A new core-owned buffer holding a copy of `bytes`.
MessageCoreByteBuffer to_buffer(std::span<const std::uint8_t> bytes);
MessageCoreByteBuffer to_buffer(std::string_view text);
// The bytes of a buffer the core returned; the buffer is released.
Bytes take_buffer(MessageCoreByteBuffer buffer);
// Releases a core-owned buffer; nothing for an empty one.
void release_buffer(MessageCoreByteBuffer buffer) noexcept;

}  // namespace core_client
