#include "export/package_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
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

// This process's path to what the descriptor `fd` opened, and to `name`
// inside it: the kernel follows it to that very folder, whatever its path
// has come to lead to since.
fs::path through(int fd, std::string_view name = {}) {
    fs::path path = fmt::format("/proc/self/fd/{}", fd);
    return name.empty() ? path : path / name;
}

// Whether anything, a link to nothing included, has this name in `folder`.
Result<bool> taken(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    return fail(error::from_errno(errno));
}

// Flushes a folder's own entries (a rename in it) to the disk, as far as it can.
void flush_folder(int folder) {
    files::Descriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.is_open())
        ::fsync(readable.get());
}

// Renames in `folder` without replacing anything: false when the target exists.
Result<bool> rename_unless_taken(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL)
        return fail(error::from_errno(errno));
    // A file system that cannot rename without replacing: looked at first,
    // and renaming a folder never replaces anything but an empty folder.
    if (TRY(taken(folder, to)))
        return false;
    if (::renameat(folder, from.c_str(), folder, to.c_str()) == 0)
        return true;
    if (errno == EEXIST || errno == ENOTEMPTY)
        return false;
    return fail(error::from_errno(errno));
}

// Creates and opens the hidden folder `hidden` in `folder`: nothing, when
// another export's has that name.
Result<std::optional<files::Descriptor>> make_hidden_folder(int folder, const std::string& hidden) {
    // The folder alone, not its parents: an existing one is another export's.
    if (::mkdirat(folder, hidden.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            return std::optional<files::Descriptor>{};
        return fail(error::from_errno(errno));
    }
    files::Descriptor opened(::openat(folder, hidden.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.is_open()) {
        const int err = errno;
        ::unlinkat(folder, hidden.c_str(), AT_REMOVEDIR);
        return fail(error::from_errno(err));
    }
    return std::optional<files::Descriptor>{std::move(opened)};
}

}  // namespace

std::string partial_name(std::string_view name) { return fmt::format(".{}.partial", name); }

Result<PackageFolder> PackageFolder::create(const fs::path& destination, const std::string& name,
                                            const GuardedFolders& guarded) {
    files::Descriptor folder = TRY(open_destination(destination, guarded));
    for (int number = 1; number <= kLastNumber; ++number) {
        const std::string candidate = numbered(name, number);
        if (TRY(taken(folder.get(), candidate)))
            continue;
        const std::string hidden = partial_name(candidate);
        std::optional<files::Descriptor> partial = TRY(make_hidden_folder(folder.get(), hidden));
        if (!partial)
            continue;
        // Something mounted over the new name would lead elsewhere.
        if (Result<void> checked = check_folder(partial->get(), guarded, destination); !checked) {
            partial.reset();
            ::unlinkat(folder.get(), hidden.c_str(), AT_REMOVEDIR);
            return fail(checked.error());
        }
        return PackageFolder(destination, std::move(folder), name, number, hidden, std::move(*partial));
    }
    return fail(error::Error::io("could not choose an export folder name"));
}

PackageFolder::PackageFolder(fs::path destination, files::Descriptor folder, std::string name, int number,
                             std::string hidden, files::Descriptor partial)
    : destination_(std::move(destination)),
      folder_(std::move(folder)),
      name_(std::move(name)),
      number_(number),
      hidden_(std::move(hidden)),
      partial_(std::move(partial)),
      through_(through(partial_.get())) {}

PackageFolder::PackageFolder(PackageFolder&& other) noexcept
    : destination_(std::move(other.destination_)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      number_(other.number_),
      hidden_(std::exchange(other.hidden_, {})),
      partial_(std::move(other.partial_)),
      through_(std::move(other.through_)) {}

PackageFolder::~PackageFolder() {
    if (!hidden_.empty() && folder_.is_open())
        files::remove_quietly(through(folder_.get(), hidden_));
}

Result<fs::path> PackageFolder::finish() {
    // Every file of the package at once, where one flush per attachment
    // would wait for the disk thousands of times.
    if (::syncfs(partial_.get()) != 0)
        return fail(error::from_errno(errno));
    for (int number = number_; number <= kLastNumber; ++number) {
        const std::string final_name = numbered(name_, number);
        if (!TRY(rename_unless_taken(folder_.get(), hidden_, final_name)))
            continue;
        hidden_.clear();
        // The package is whole under its name; should its entry not reach
        // the disk before a crash, the hidden folder is what stays.
        flush_folder(folder_.get());
        return destination_ / final_name;
    }
    return fail(error::Error::io("could not choose an export folder name"));
}

}  // namespace export_
