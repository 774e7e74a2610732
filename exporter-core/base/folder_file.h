// A file read from inside a folder that comes from outside (a backup folder).
//
// A backup folder may come from anyone: a stored file replaced by a link to
// /etc/shadow would be exported as evidence, a link to a FIFO would block
// the open for ever, one to /dev/zero would be read without end. So below
// the folder nothing is followed: every component is opened relative to
// the one before with O_NOFOLLOW (the folder's own path may be a link, as
// when backups live on another disk), the file is opened without blocking,
// must be a regular file, and is read no further than its size at opening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "base/bytes.h"
#include "base/descriptor.h"
#include "base/result.h"

namespace files {

class FolderFile {
public:
    // Opens `relative` (plain names joined by "/", no ".." and not absolute)
    // inside `folder`. A missing file gives its NotFound I/O error; a link,
    // FIFO, device or folder gives NotFound "{relative} in the backup folder
    // is a link, which is never followed" or "... is not a regular file".
    static Result<FolderFile> open(const std::filesystem::path& folder, const std::filesystem::path& relative);
    // Whether `open` refuses `relative` for what it is or where it leads (a
    // link, anything but a regular file, a name outside the folder), rather
    // than failing for a reason of the system such as a missing file.
    static bool refuses(const std::filesystem::path& folder, const std::filesystem::path& relative);

    FolderFile(FolderFile&& other) noexcept = default;
    FolderFile& operator=(FolderFile&&) = delete;
    FolderFile(const FolderFile&) = delete;

    // The size when opened: no read goes past it.
    std::uint64_t size() const { return size_; }
    // Fills as much of `buffer` as the file has left; 0 at its end.
    Result<std::size_t> read(std::span<std::uint8_t> buffer);
    // The rest of the file.
    Result<Bytes> read_all();

private:
    FolderFile(Descriptor fd, std::uint64_t size) : fd_(std::move(fd)), size_(size), left_(size) {}

    Descriptor fd_;
    std::uint64_t size_;
    std::uint64_t left_;
};

// The texts of FolderFile's refusals, for callers that look at a file by
// other means.
std::string link_refusal(const std::filesystem::path& relative);
std::string irregular_refusal(const std::filesystem::path& relative);

}  // namespace files
