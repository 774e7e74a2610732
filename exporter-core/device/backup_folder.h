// One phone's backup folder, root/udid, as the phone's backup service may
// touch it.
//
// The phone names every item by a path relative to the backup root whose
// first component is the phone's udid ("UDID/Snapshot/Manifest.db"). Such a
// path is only ever resolved inside root/udid: an empty or absolute path, a
// ".." component, a NUL, another first component and a symbolic link on the
// way are refused with a `Device` error, so nothing outside the folder is
// read, written, listed, moved or removed. Folders are made with mode 0700
// and files with 0600: a backup holds the phone's messages.
//
// A file is never written in place: it is written under a temporary name
// beside its own and takes its name only once it is whole (`commit`). So a
// file that is a hard link to the same file of an earlier backup is replaced
// by a new one, never written through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/descriptor.h"
#include "base/result.h"

namespace device {

// Creates `path` and its missing parents with mode 0700; an existing folder
// is fine and keeps its mode.
Result<void> create_private_dirs(const std::filesystem::path& path);

// An open file of the backup folder; closes on destruction. A file being
// written under a temporary name is removed on destruction unless it was
// committed.
class BackupFile {
public:
    explicit BackupFile(int fd = -1) : fd_(fd) {}
    // A file written at `temporary` in the open folder `folder` (whose
    // descriptor it takes over), to be renamed to `name` by `commit`.
    BackupFile(int fd, int folder, std::string temporary, std::string name);
    BackupFile(BackupFile&& other) noexcept;
    BackupFile& operator=(BackupFile&& other) noexcept;
    ~BackupFile();

    // Reads up to `buffer.size()` bytes; 0 at the end of the file.
    Result<std::size_t> read(std::span<std::uint8_t> buffer);
    Result<void> write_all(std::span<const std::uint8_t> bytes);
    Result<std::uint64_t> size() const;
    bool is_open() const { return fd_.is_open(); }
    // Gives a file written under a temporary name its own name, in place of
    // whatever had it; nothing for a file opened under its name.
    Result<void> commit();

private:
    void discard();

    files::Descriptor fd_;
    files::Descriptor folder_;
    std::string temporary_;
    std::string name_;
};

struct BackupDirEntry {
    std::string name;
    enum class Type { Regular, Directory, Other } type = Type::Other;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since the Unix epoch
};

class BackupFolder {
public:
    // The folder of `udid` under `root`. Nothing is created or opened yet.
    BackupFolder(std::filesystem::path root, std::string udid);

    const std::filesystem::path& root() const { return root_; }
    const std::string& udid() const { return udid_; }
    std::filesystem::path path() const { return root_ / udid_; }

    // Free bytes available to this user on the folder's volume (the root's
    // while the folder does not exist yet).
    Result<std::uint64_t> free_space() const;
    Result<BackupFile> open_read(std::string_view path) const;
    // A new file to be written and committed in place of whatever has the
    // name; its missing parent folders are made.
    Result<BackupFile> create_write(std::string_view path) const;
    Result<void> create_dir_all(std::string_view path) const;
    // Removes a file, or a folder with everything in it. A symbolic link is
    // removed itself, never followed.
    Result<void> remove(std::string_view path) const;
    Result<void> rename(std::string_view from, std::string_view to) const;
    // Copies a file, or a folder with everything in it; each file is
    // written new.
    Result<void> copy(std::string_view from, std::string_view to) const;
    Result<bool> exists(std::string_view path) const;
    Result<bool> is_dir(std::string_view path) const;
    Result<std::vector<BackupDirEntry>> list_dir(std::string_view path) const;

private:
    std::filesystem::path root_;
    std::string udid_;
};

}  // namespace device
