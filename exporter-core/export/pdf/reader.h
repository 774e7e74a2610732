// Reads a PDF one object at a time, without loading the file: the
// cross-reference table is read once (a file offset per object number, the
// only thing held), then each object is parsed from its offset when asked
// for. A stream is its dictionary and the place of its data; the data is
// read only by `stream_data` or copied by `copy_stream_data`.
//
// Only classic cross-reference tables are read (with /Prev sections);
// a file with cross-reference streams or object streams is refused. Every
// malformed input is a `Format` error "PDF: ...", never a crash: this also
// reads files we did not write. A failure to read the bytes themselves is
// the I/O error it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "export/pdf/objects.h"

namespace pdf {

// Random-access bytes to read from: a file or a buffer.
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    // Reads up to `into.size()` bytes at `offset`; fewer only at the end.
    virtual Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;
};

// A file read by position; its own position and buffer are left alone
// (pending writes are flushed first).
class FileSource : public Source {
public:
    static Result<FileSource> open(std::FILE* file);
    std::uint64_t size() const override { return size_; }
    Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> into) const override;

private:
    FileSource(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}
    int descriptor_;
    std::uint64_t size_;
};

class MemorySource : public Source {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Result<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> into) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// Where a stream's data lies in the file.
struct StreamData {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// One object as the file holds it at its offset: "N G obj ... endobj".
struct IndirectObject {
    Ref ref;
    Object value;
    std::optional<StreamData> stream;  // `value` is then the stream's dictionary
    std::uint64_t begin = 0;           // the offset of "N G obj"
    std::uint64_t end = 0;             // just after "endobj"
    // A dictionary in it repeats a key: `value` keeps the last occurrence,
    // as PDF readers do, and differs from the bytes.
    bool repeated_keys = false;
};

class Reader {
public:
    // Reads the header, the cross-reference table and the trailer. `source`
    // must outlive the reader.
    static Result<Reader> open(const Source& source);

    // The first line and, when the next line is a comment, that line too,
    // each with its end of line ("%PDF-1.5\n%\xB5\xED\xAE\xFB\n").
    const std::string& header() const { return header_; }
    const Dictionary& trailer() const { return trailer_; }
    // One more than the highest object number in the table.
    std::uint32_t object_count() const { return static_cast<std::uint32_t>(offsets_.size()); }
    // Whether the table lists the object as in use.
    bool in_use(std::uint32_t number) const { return number < offsets_.size() && offsets_[number] != kFree; }

    // The object listed under `number`; an error when it is free, its
    // header names another object, or it is malformed.
    Result<IndirectObject> object(std::uint32_t number) const;
    // `object` followed through references (its value, for a stream its
    // dictionary); null for a free object, as PDF reads it.
    Result<Object> resolve(const Object& object) const;
    // A stream's data as stored (no filter undone).
    Result<std::string> stream_data(const StreamData& data) const;
    // The stored data in pieces of at most 64 KiB.
    Result<void> copy_stream_data(const StreamData& data,
                                  const std::function<Result<void>(std::string_view)>& consume) const;
    // The raw bytes from `begin` to `end`, in pieces.
    Result<void> copy_bytes(std::uint64_t begin, std::uint64_t end,
                            const std::function<Result<void>(std::string_view)>& consume) const;

private:
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};
    explicit Reader(const Source& source) : source_(&source) {}
    Result<void> read_table(std::uint64_t offset, int depth);
    Result<IndirectObject> object_at(std::uint64_t offset, std::optional<std::uint32_t> expected,
                                     int length_depth) const;

    const Source* source_;
    std::string header_;
    Dictionary trailer_;
    std::vector<std::uint64_t> offsets_;  // kFree where the table lists no object
};

}  // namespace pdf
