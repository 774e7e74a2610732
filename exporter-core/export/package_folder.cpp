#include "export/package_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/removal.h"

namespace export_ {

namespace fs = std::filesystem;

namespace {

constexpr int kLastNumber = 999;

std::string numbered(const std::string& name, int number) {
    return number == 1 ? name : fmt::format("{} ({})", name, number);
}

// Whether anything, a link to nothing included, has this name.
Result<bool> taken(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    return fail(error::from_errno(errno));
}

// Flushes the file system that holds `folder` to the disk: every file of the
// package at once, where one flush per attachment would wait for the disk
// thousands of times.
Result<void> flush_file_system(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error::from_errno(errno));
    const int synced = ::syncfs(fd);
    const int err = errno;
    ::close(fd);
    if (synced != 0)
        return fail(error::from_errno(err));
    return {};
}

// Flushes a folder's own entries (a rename in it) to the disk, as far as it can.
void flush_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Renames without replacing anything: false when the target exists.
Result<bool> rename_unless_taken(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL)
        return fail(error::from_errno(errno));
    // A file system that cannot rename without replacing: looked at first,
    // and renaming a folder never replaces anything but an empty folder.
    if (TRY(taken(to)))
        return false;
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno == EEXIST || errno == ENOTEMPTY)
        return false;
    return fail(error::from_errno(errno));
}

}  // namespace

std::string partial_name(std::string_view name) { return fmt::format(".{}.partial", name); }

Result<PackageFolder> PackageFolder::create(const fs::path& destination, const std::string& name) {
    std::error_code code;
    fs::create_directories(destination, code);
    if (code)
        return fail(error::from_error_code(code));
    for (int number = 1; number <= kLastNumber; ++number) {
        const std::string candidate = numbered(name, number);
        if (TRY(taken(destination / candidate)))
            continue;
        const fs::path partial = destination / partial_name(candidate);
        // The folder alone, not its parents: an existing one is another export's.
        if (::mkdir(partial.c_str(), 0777) == 0)
            return PackageFolder(destination, name, number, partial);
        if (errno != EEXIST)
            return fail(error::from_errno(errno));
    }
    return fail(error::Error::io("could not choose an export folder name"));
}

PackageFolder::PackageFolder(PackageFolder&& other) noexcept
    : destination_(std::move(other.destination_)),
      name_(std::move(other.name_)),
      number_(other.number_),
      partial_(std::exchange(other.partial_, {})) {}

PackageFolder::~PackageFolder() {
    if (!partial_.empty())
        files::remove_quietly(partial_);
}

Result<fs::path> PackageFolder::finish() {
    TRY_VOID(flush_file_system(partial_));
    for (int number = number_; number <= kLastNumber; ++number) {
        const fs::path final_path = destination_ / numbered(name_, number);
        if (!TRY(rename_unless_taken(partial_, final_path)))
            continue;
        partial_.clear();
        // The package is whole under its name; should its entry not reach
        // the disk before a crash, the hidden folder is what stays.
        flush_folder(destination_);
        return final_path;
    }
    return fail(error::Error::io("could not choose an export folder name"));
}

}  // namespace export_
