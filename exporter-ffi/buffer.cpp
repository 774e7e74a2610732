/*
 * Copies bytes into malloc buffers for the caller, and takes such buffers back to check, read and
 * free them. OwnedBuffer judges the fields once, on construction; its destructor and check() both
 * rely on that result.
 */
#include "buffer.h"

#include <cstdlib>
#include <cstring>
#include <string.h>
#include <stdexcept>

#include "secret_memory.h"

namespace ffi {

MessageCoreByteBuffer make_buffer(std::span<const std::uint8_t> bytes) {
    // malloc(0) may return null or a pointer, so empty input gets its fixed form here.
    if (bytes.empty()) return {0, 0, nullptr};
    auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (!data) throw std::bad_alloc();
    std::memcpy(data, bytes.data(), bytes.size());
    return {bytes.size(), bytes.size(), data};
}

MessageCoreByteBuffer make_buffer(std::string_view bytes) {
    return make_buffer(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool buffer_is_sound(const MessageCoreByteBuffer& buffer) {
    if (buffer.len > buffer.capacity) return false;
    if (buffer.data == nullptr) return buffer.capacity == 0 && buffer.len == 0;
    return true;
}

OwnedBuffer::OwnedBuffer(MessageCoreByteBuffer buffer, Contents contents)
    : buffer_(buffer), sound_(buffer_is_sound(buffer)), contents_(contents) {}

OwnedBuffer::~OwnedBuffer() {
    if (!sound_) return;
    // Wipes the whole capacity, since bytes past len may also hold remains of the secret.
    if (contents_ == Contents::secret) secret::wipe(buffer_.data, buffer_.capacity);
    std::free(buffer_.data);
}

std::span<const std::uint8_t> OwnedBuffer::check() const {
    if (!sound_) throw std::invalid_argument("buffer refused: its length, capacity and data pointer contradict each other");
    return {buffer_.data, static_cast<std::size_t>(buffer_.len)};
}

}  // namespace ffi
