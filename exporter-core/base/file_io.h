// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/bytes.h"
#include "base/descriptor.h"
#include "base/result.h"

namespace files {

// The file's whole content. Errors go through error::from_io_error.
Result<Bytes> read_all(const std::filesystem::path& path);

// Asks for huge pages for a fresh buffer before its first touch: faulting
// hundreds of megabytes in 4 KiB pages costs more than reading them on some
// machines. A hint only.
void advise_huge_pages(void* buffer, std::size_t size);

// One read(2) into `buffer`, retried when a signal interrupts it: the count
// of bytes read, 0 at the end of the file.
Result<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer);

// Creates `folder` and any missing folders above it, each with mode 0700
// whatever the umask; folders that exist are left as they are.
Result<void> create_private_folders(const std::filesystem::path& folder);

// A file written piece by piece that appears under its name only once it is
// whole: the pieces go to a temporary file in the same folder, which is
// flushed to disk and renamed into place by `commit`. A new file is readable
// and writable by its owner only (0600, whatever the umask): what is written
// here is decrypted backup data. A failed write (a full disk, for instance)
// or an object dropped before `commit` removes the temporary file and never
// leaves a partial file under the destination's name. A destination that
// exists and is not a regular file (a device such as /dev/null) is written
// in place instead, since renaming over it would replace the device itself.
// The parent folder must exist.
class AtomicFile {
public:
    static Result<AtomicFile> create(const std::filesystem::path& destination);
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    ~AtomicFile();

    Result<void> write(ByteView bytes);
    // Flushes, closes and renames into place; the object is done with.
    Result<void> commit();

private:
    AtomicFile(int fd, std::filesystem::path destination, std::filesystem::path temporary)
        : fd_(fd), destination_(std::move(destination)), temporary_(std::move(temporary)) {}
    void discard();

    Descriptor fd_;
    std::filesystem::path destination_;
    std::filesystem::path temporary_;  // empty when written in place
};

// `bytes` as the whole content of `destination`, written through AtomicFile.
Result<void> write_atomically(const std::filesystem::path& destination, ByteView bytes);

}  // namespace files
