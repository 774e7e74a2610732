// Core-owned byte buffers: made with malloc, released with free, handed to
// the caller as {capacity, len, data}. An empty buffer is {0, 0, null}.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "message_core.h"

namespace ffi {

// A new buffer holding a copy of the bytes.
MessageCoreByteBuffer make_buffer(std::span<const std::uint8_t> bytes);
MessageCoreByteBuffer make_buffer(std::string_view bytes);

// Whether the fields agree: len <= capacity, and a null data pointer only
// with capacity and len 0.
bool buffer_is_sound(const MessageCoreByteBuffer& buffer);

// Owns a buffer passed into an entry (the entry consumes it) and frees it when
// dropped. A buffer whose fields contradict each other is not owned (it cannot
// be freed safely): `check()` then throws, ending the call as an unexpected
// failure.
class OwnedBuffer {
public:
    // A secret buffer (a password) is overwritten before it is freed.
    enum class Contents { plain, secret };

    explicit OwnedBuffer(MessageCoreByteBuffer buffer, Contents contents = Contents::plain);
    ~OwnedBuffer();
    OwnedBuffer(const OwnedBuffer&) = delete;
    OwnedBuffer& operator=(const OwnedBuffer&) = delete;

    // The bytes, after checking that the buffer is sound.
    std::span<const std::uint8_t> check() const;

private:
    MessageCoreByteBuffer buffer_;
    bool sound_;
    Contents contents_;
};

}  // namespace ffi
