// What the program uses of a backed-up file's archived record (the `file`
// column of Manifest.db): an NSKeyedArchiver property list whose element 1 of
// "$objects" is the record.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/result.h"

struct MbFile {
    std::optional<std::uint64_t> size;   // plaintext size
    std::optional<Bytes> encryption_key; // 4-byte class + RFC 3394 wrapped key

    // Fails with Format "MBFile without $objects" / "MBFile without root", or
    // the property-list reader's error.
    static Result<MbFile> parse(ByteView bytes);

    bool operator==(const MbFile&) const = default;
};
