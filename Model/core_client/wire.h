// The serialized form of values crossing the boundary, as the application
// writes and reads it: big-endian integers, int32 counts for texts, bytes and
// sequences, a tag byte for optionals, enums as an int32 index from 1.
//
// A reader that meets something it cannot read throws InternalError: a
// result the core wrote is never malformed unless the two sides disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_client/records.h"

namespace core_client::wire {

class Writer {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v);
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void f64(double v);
    void boolean(bool v) { u8(v ? 1 : 0); }
    void count(std::size_t n);
    void text(std::string_view v);
    void bytes(std::span<const std::uint8_t> v);
    // The tag of an optional; write the value after a true one.
    void tag(bool present) { i8(present ? 1 : 0); }

    // Room for `n` bytes in all, so that writing that many moves nothing:
    // each growth would leave the bytes written so far in freed memory.
    void reserve(std::size_t n) { bytes_.reserve(n); }
    // Overwrites every byte written and empties the writer (for secrets).
    void wipe();

    const std::vector<std::uint8_t>& data() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint8_t u8();
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64();
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    double f64();
    bool boolean();
    std::size_t count();
    // Invalid UTF-8 is replaced, never refused: the core only writes valid text.
    std::string text();
    Bytes bytes();
    bool tag();
    std::int32_t index(std::int32_t last, std::string_view what);

    std::size_t remaining() const { return data_.size() - pos_; }
    // Bytes left after a whole value mean the two sides disagree.
    void finish() const;

private:
    std::span<const std::uint8_t> take(std::size_t n);
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

void write(Writer& w, const Numbering& numbering);
void write(Writer& w, const ExportOptions& options);
void write(Writer& w, const BackupProgress& progress);
void write(Writer& w, const CoreError& error);
void write(Writer& w, ExportPhase phase);

ConnectedDevice read_connected_device(Reader& r);
DeviceInfo read_device_info(Reader& r);
BackupProgress read_backup_progress(Reader& r);
ExportPhase read_export_phase(Reader& r);
CoreError read_core_error(Reader& r);
LocalBackup read_local_backup(Reader& r);
SessionSummary read_session_summary(Reader& r);
Conversation read_conversation(Reader& r);
Message read_message(Reader& r);
ExportSummary read_export_summary(Reader& r);
std::optional<std::string> read_optional_text(Reader& r);

template <class Item, class ReadItem>
std::vector<Item> read_sequence(Reader& r, ReadItem read_item) {
    const auto n = r.count();
    std::vector<Item> items;
    items.reserve(std::min(n, r.remaining()));
    for (std::size_t k = 0; k < n; ++k) items.push_back(read_item(r));
    return items;
}

// Reads one whole top-level value from `data` with `read`, then checks that
// nothing is left.
template <class ReadValue>
auto read_all(std::span<const std::uint8_t> data, ReadValue read) {
    Reader r(data);
    auto value = read(r);
    r.finish();
    return value;
}

}  // namespace core_client::wire
