// How the interface tests call the core: as an outside caller would, through
// the C header and libmessage_core.so, with the header-only wire format.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "message_core.h"
#include "records.h"
#include "wire.h"

namespace caller {

// A status for one call; releases whatever error buffer the core wrote.
struct Status {
    MessageCoreCallStatus raw{0, {0, 0, nullptr}};
    Status() = default;
    Status(const Status&) = delete;
    ~Status() { release(); }
    MessageCoreCallStatus* operator&() { return &raw; }
    int code() const { return raw.code; }
    std::string text() const {
        return std::string(reinterpret_cast<const char*>(raw.error_buf.data), raw.error_buf.len);
    }
    ffi::CoreError error() const {
        auto error = ffi::wire::lift<ffi::CoreError>(std::span<const std::uint8_t>(raw.error_buf.data, raw.error_buf.len));
        EXPECT_TRUE(error.has_value()) << "code " << int(raw.code) << ": " << text();
        return error.value_or(ffi::CoreError{});
    }
    void release() {
        if (raw.error_buf.data) {
            MessageCoreCallStatus ignored{0, {0, 0, nullptr}};
            message_core_buffer_free(raw.error_buf, &ignored);
        }
        raw = {0, {0, 0, nullptr}};
    }
};

inline MessageCoreByteBuffer bytes_buffer(std::span<const std::uint8_t> bytes) {
    Status status;
    auto buffer = message_core_buffer_from_bytes({static_cast<std::int32_t>(bytes.size()), bytes.data()}, &status);
    EXPECT_EQ(status.code(), 0);
    return buffer;
}
inline MessageCoreByteBuffer text_buffer(std::string_view text) {
    return bytes_buffer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
// A value in its serialized form, in a core-made buffer.
template <class T>
MessageCoreByteBuffer value_buffer(const T& value) {
    return bytes_buffer(ffi::wire::lower(value));
}

// Takes a returned buffer: its bytes, and the buffer released.
inline std::vector<std::uint8_t> take(MessageCoreByteBuffer buffer) {
    std::vector<std::uint8_t> bytes(buffer.data, buffer.data + buffer.len);
    Status status;
    message_core_buffer_free(buffer, &status);
    EXPECT_EQ(status.code(), 0);
    return bytes;
}
template <class T>
T read(MessageCoreByteBuffer buffer) {
    auto value = ffi::wire::lift<T>(take(buffer));
    EXPECT_TRUE(value.has_value()) << value.error();
    return value.value_or(T{});
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-ffi-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace caller
