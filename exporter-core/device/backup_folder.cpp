/*
 * Carries out the phone's file requests inside one folder, root/udid, and keeps them from reaching
 * anything else. A path is first split and checked as text by `resolve`, then `locate` walks it
 * one component at a time from an open root, refusing symbolic links below the root. The operation
 * then works on the open parent folder and a single name, so a folder swapped on the way cannot
 * redirect it. New files are written under a temporary name and take their real one in
 * `BackupFile::commit`; a file dropped before that removes its temporary.
 */
#include "device/backup_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace device {
namespace {

// `O_NOFOLLOW` applies only to the last component of a path, which is why folders are opened one
// name at a time.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

using files::Descriptor;

error::Error outside(std::string_view path) {
    return error::Error::device("device requested a path outside the backup folder: " + std::string(path));
}

// The components of a phone path below root/udid; empty for the folder itself.
Result<std::vector<std::string>> resolve(std::string_view path, const std::string& udid) {
    // A NUL is refused because the system calls take C strings: the name used would end at the NUL
    // and differ from the one checked here.
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return fail(outside(path));
    std::vector<std::string> components;
    std::size_t start = 0;
    // Runs up to and including the end of the path so that the last component is taken too.
    // "UDID//a/./b" gives UDID, a and b, and the result is a and b. Any ".." is refused, even one
    // that would stay inside the folder.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") return fail(outside(path));
        if (!part.empty() && part != ".") components.emplace_back(part);
        start = end + 1;
    }
    // The first component must equal the udid exactly, which keeps one phone out of another's
    // folder under the same root. A path such as "." has no components left and is refused too.
    if (components.empty() || components.front() != udid) return fail(outside(path));
    components.erase(components.begin());
    return components;
}

bool is_symlink_at(int dir, const std::string& name) {
    struct stat st;
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A new file in the folder `dir`, under a temporary name of its own, to be
// committed as `name`. `path` is the phone's, for the error of a link.
Result<BackupFile> create_new(int dir, const std::string& name, std::string_view path) {
    struct stat st;
    // Looks at what already has the name before any data arrives. A folder would otherwise be
    // noticed only at the rename in `commit`, after the whole file had been written. An ordinary
    // file is fine and is replaced at the commit.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return fail(outside(path));
        if (S_ISDIR(st.st_mode)) return fail(error::from_errno(EISDIR));
    }
    for (;;) {
        std::uint64_t random = 0;
        if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return fail(error::from_errno(errno));
        char temporary[32];
        // ".qv-" and 16 hexadecimal digits take 21 bytes with the final NUL. `O_EXCL` below
        // refuses a name already in use, even by a link, and the loop then draws another.
        std::snprintf(temporary, sizeof temporary, ".qv-%016llx", static_cast<unsigned long long>(random));
        int fd = ::openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(error::from_errno(errno));
        }
        // The new file needs its folder again for the rename, but callers close `dir` when they
        // return, so it gets a descriptor of its own.
        int folder = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
        if (folder < 0) {
            // Saved first, since the two cleanup calls may overwrite `errno`.
            int err = errno;
            ::unlinkat(dir, temporary, 0);
            ::close(fd);
            return fail(error::from_errno(err));
        }
        // From here the object owns both descriptors and the temporary name, so a failing `fchmod`
        // below needs no cleanup of its own.
        BackupFile file(fd, folder, temporary, name);
        // The mode given to `openat` is reduced by the process's umask; this sets exactly 0600.
        if (::fchmod(fd, kFileMode) != 0) return fail(error::from_errno(errno));
        return file;
    }
}

// Opens the folder `name` inside `dir`, never through a symbolic link.
Result<Descriptor> open_dir_at(int dir, const std::string& name, std::string_view path, bool create) {
    for (;;) {
        int fd = ::openat(dir, name.c_str(), kDirFlags);
        if (fd >= 0) return Descriptor(fd);
        int err = errno;
        if (err == ENOENT && create) {
            // A folder just made, or made by someone else in the meantime, is opened on the next
            // round with the same flags, so a link that took its place is still refused.
            if (::mkdirat(dir, name.c_str(), kDirMode) == 0 || errno == EEXIST) continue;
            return fail(error::from_errno(errno));
        }
        // Opening a link with these flags fails with one of these two codes, but an ordinary file
        // in the way gives ENOTDIR as well. Only a link is reported as leaving the folder; the
        // rest keep their system error.
        if ((err == ELOOP || err == ENOTDIR) && is_symlink_at(dir, name)) return fail(outside(path));
        return fail(error::from_errno(err));
    }
}

// Keeping the parent open ties the later call to the folder that was checked, whatever happens to
// its path afterwards.
struct Location {
    Descriptor parent;  // the folder that holds the item
    std::string name;  // the item's name in it; empty for root/udid itself (then `parent` is root)
};

}  // namespace

// Goes through the prefixes in turn: "/a/b" tries "/a" and then "/a/b". Only folders created here
// get mode 0700; existing ones keep theirs. Unlike the walk below a backup root, this follows
// links, so a link to a folder is accepted.
Result<void> create_private_dirs(const std::filesystem::path& path) {
    std::filesystem::path prefix;
    for (const auto& part : path) {
        prefix /= part;
        if (part == "/" || part.empty()) continue;
        if (::mkdir(prefix.c_str(), kDirMode) == 0) continue;
        if (errno != EEXIST) return fail(error::from_errno(errno));
        struct stat st;
        if (::stat(prefix.c_str(), &st) != 0) return fail(error::from_errno(errno));
        if (!S_ISDIR(st.st_mode)) return fail(error::from_errno(ENOTDIR));
    }
    return {};
}

// An open `folder_` marks a new file that is not yet committed; `commit` and `discard` both go by
// it and close it when they are done.
BackupFile::BackupFile(int fd, int folder, std::string temporary, std::string name)
    : fd_(fd), folder_(folder), temporary_(std::move(temporary)), name_(std::move(name)) {}

BackupFile::BackupFile(BackupFile&& other) noexcept = default;

// After the swap `other` holds what this object had, and its destructor closes that file and
// removes its temporary if it was not committed.
BackupFile& BackupFile::operator=(BackupFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(folder_, other.folder_);
    std::swap(temporary_, other.temporary_);
    std::swap(name_, other.name_);
    return *this;
}

BackupFile::~BackupFile() { discard(); }

void BackupFile::discard() {
    if (!folder_.is_open()) return;
    ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    folder_.close();
}

// Does nothing for a file without a folder, such as one opened for reading. Otherwise the rename
// stays within one folder and replaces an older file of that name in one step, so a reader finds
// either the old content or the new.
Result<void> BackupFile::commit() {
    if (!folder_.is_open()) return {};
    if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) {
        int err = errno;
        discard();
        return fail(error::from_errno(err));
    }
    // With the folder closed, the destructor no longer tries to remove the temporary name.
    folder_.close();
    return {};
}

// Returns 0 at the end of the file and may return fewer bytes than the buffer holds. A read
// interrupted by a signal is repeated.
Result<std::size_t> BackupFile::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(error::from_errno(errno));
    }
}

// A single `write` may take only part of the data: of 10 bytes it may accept 6, and the next round
// offers the other 4. After an error some of the bytes may already be in the file.
Result<void> BackupFile::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error::from_errno(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::uint64_t> BackupFile::size() const {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return fail(error::from_errno(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

BackupFolder::BackupFolder(std::filesystem::path root, std::string udid)
    : root_(std::move(root)), udid_(std::move(udid)) {}

namespace {

Result<Descriptor> open_root(const std::filesystem::path& root) {
    // The root is the user's choice and may itself be reached through a link.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(error::from_errno(errno));
    return Descriptor(fd);
}

// Walks to the folder that holds the item at `path`, creating missing
// folders on the way when asked.
Result<Location> locate(const BackupFolder& folder, std::string_view path, bool create) {
    std::vector<std::string> components = TRY(resolve(path, folder.udid()));
    Descriptor root = TRY(open_root(folder.root()));
    // The path names root/udid itself. It comes back as the root with an empty name, which the
    // operations that must not touch that folder test for, and which `name_in_parent` turns into
    // the udid for the others.
    if (components.empty()) return Location{std::move(root), {}};
    Descriptor dir = TRY(open_dir_at(root.get(), folder.udid(), path, create));
    // Opens every component but the last. For "UDID/ab/ab01" the walk opens root, UDID and ab, and
    // returns ab with the name "ab01". With `create` the UDID folder is made as well, but not the
    // root.
    for (std::size_t i = 0; i + 1 < components.size(); ++i)
        dir = TRY(open_dir_at(dir.get(), components[i], path, create));
    return Location{std::move(dir), components.back()};
}

const std::string& name_in_parent(const BackupFolder& folder, const Location& at) {
    return at.name.empty() ? folder.udid() : at.name;
}

// lstat of the item; nothing when it does not exist.
Result<std::optional<struct stat>> stat_item(const BackupFolder& folder, std::string_view path) {
    auto at = locate(folder, path, false);
    if (!at) {
        // A missing folder on the way means that the item does not exist either, which is an
        // answer and not an error.
        if (at.error().kind() == error::Kind::NotFound) return std::optional<struct stat>();
        return fail(at.error());
    }
    struct stat st;
    if (::fstatat(at->parent.get(), name_in_parent(folder, *at).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::optional<struct stat>();
        return fail(error::from_errno(errno));
    }
    return std::optional<struct stat>(st);
}

// An open folder whose entries are read one by one; closes on destruction.
class Listing {
public:
    // The folder `name` inside `parent`, never reached through a symbolic link.
    static Result<Listing> open(int parent, const std::string& name) {
        return adopt(Descriptor(::openat(parent, name.c_str(), kDirFlags)));
    }
    static Result<Listing> adopt(Descriptor folder) {
        // `errno` still comes from the `openat` in `open`, so no other system call may come
        // between the two.
        if (folder.get() < 0) return fail(error::from_errno(errno));
        DIR* dir = ::fdopendir(folder.get());
        if (dir == nullptr) return fail(error::from_errno(errno));
        // A successful `fdopendir` has taken the descriptor over and `closedir` will close it.
        // Without the release it would be closed twice.
        folder.release();
        return Listing(dir);
    }
    int fd() const { return ::dirfd(dir_.get()); }
    // The next entry's name, "." and ".." left out; none at the end.
    std::optional<std::string> next() {
        while (dirent* entry = ::readdir(dir_.get())) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") return name;
        }
        return std::nullopt;
    }

private:
    explicit Listing(DIR* dir) : dir_(dir, ::closedir) {}
    std::unique_ptr<DIR, int (*)(DIR*)> dir_;
};

// Deletes depth first, since a folder can only be removed once it is empty. Links are unlinked and
// not followed. The first error stops it, and what was deleted by then stays deleted. The inner
// block closes the listing before the folder itself goes.
Result<void> remove_tree(int parent, const std::string& name) {
    {
        Listing listing = TRY(Listing::open(parent, name));
        while (auto child = listing.next()) {
            struct stat st;
            if (::fstatat(listing.fd(), child->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(error::from_errno(errno));
            if (S_ISDIR(st.st_mode)) {
                TRY_VOID(remove_tree(listing.fd(), *child));
            } else if (::unlinkat(listing.fd(), child->c_str(), 0) != 0) {
                return fail(error::from_errno(errno));
            }
        }
    }
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return fail(error::from_errno(errno));
    return {};
}

Result<void> copy_file(int from_dir, const std::string& from, int to_dir, const std::string& to,
                      std::string_view path) {
    // Opened before the target is created, so a missing source leaves no temporary behind.
    // `O_NONBLOCK` keeps a FIFO that took the file's place from blocking the open.
    Descriptor source(::openat(from_dir, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.get() < 0) return fail(error::from_errno(errno));
    BackupFile target = TRY(create_new(to_dir, to, path));
    BackupFile input(source.release());
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        std::size_t n = TRY(input.read(buffer));
        // The target gets its name only after the last byte; an error earlier drops the temporary,
        // and an older file of that name stays as it was.
        if (n == 0) return target.commit();
        TRY_VOID(target.write_all(std::span(buffer).first(n)));
    }
}

// `path` is the phone's path for the whole request and is passed down unchanged, so an error deep
// in the tree names what the phone asked for. A failure leaves the items copied before it in
// place.
Result<void> copy_tree(int from_dir, const std::string& from, int to_dir, const std::string& to,
                       std::string_view path) {
    struct stat st;
    if (::fstatat(from_dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(error::from_errno(errno));
    if (S_ISLNK(st.st_mode)) return fail(outside(path));
    if (S_ISREG(st.st_mode)) return copy_file(from_dir, from, to_dir, to, path);
    if (!S_ISDIR(st.st_mode)) return fail(error::from_errno(EINVAL));

    // An existing folder is accepted and the entries are merged into it. The open that follows
    // refuses a link or a file under that name.
    if (::mkdirat(to_dir, to.c_str(), kDirMode) != 0 && errno != EEXIST) return fail(error::from_errno(errno));
    Descriptor target = TRY(open_dir_at(to_dir, to, path, false));
    Listing listing = TRY(Listing::open(from_dir, from));
    while (auto child = listing.next()) TRY_VOID(copy_tree(listing.fd(), *child, target.get(), *child, path));
    return {};
}

}  // namespace

// Before a first backup the folder may not exist yet, so the probe climbs to the nearest existing
// parent: root/UDID, then root, and so on up. Errors other than a missing path end the climb.
Result<std::uint64_t> BackupFolder::free_space() const {
    std::filesystem::path probe = path();
    struct statvfs vfs;
    while (::statvfs(probe.c_str(), &vfs) != 0) {
        if (errno != ENOENT || !probe.has_relative_path()) return fail(error::from_errno(errno));
        probe = probe.parent_path();
    }
    // Counts the blocks open to ordinary users, in units of the fragment size: 1,000 blocks of
    // 4,096 bytes give 4,096,000.
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

Result<BackupFile> BackupFolder::open_read(std::string_view path) const {
    Location at = TRY(locate(*this, path, false));
    const std::string& name = name_in_parent(*this, at);
    // Without blocking: a FIFO planted in the folder would otherwise hold the open for ever.
    int fd = ::openat(at.parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ELOOP) return fail(outside(path));
        return fail(error::from_errno(err));
    }
    // Takes the descriptor over before the checks, so that it is closed on the error returns
    // below.
    BackupFile file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(error::from_errno(errno));
    // Anything but a regular file is refused here, including the UDID folder itself, which opens
    // without an error.
    if (!S_ISREG(st.st_mode)) return fail(error::from_errno(EISDIR));
    return file;
}

// Creates missing parent folders on the way. The result must be committed by the caller, or the
// file disappears with the object.
Result<BackupFile> BackupFolder::create_write(std::string_view path) const {
    Location at = TRY(locate(*this, path, true));
    if (at.name.empty()) return fail(outside(path));
    return create_new(at.parent.get(), at.name, path);
}

Result<void> BackupFolder::create_dir_all(std::string_view path) const {
    Location at = TRY(locate(*this, path, true));
    // For the bare udid the parent is the root and the name is the udid, so this creates the
    // phone's folder itself.
    TRY(open_dir_at(at.parent.get(), name_in_parent(*this, at), path, true));
    return {};
}

// A missing item is an error here. A link is removed as a link, and its target is left alone.
Result<void> BackupFolder::remove(std::string_view path) const {
    Location at = TRY(locate(*this, path, false));
    if (at.name.empty()) return fail(outside(path));
    struct stat st;
    if (::fstatat(at.parent.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(error::from_errno(errno));
    if (S_ISDIR(st.st_mode)) return remove_tree(at.parent.get(), at.name);
    if (::unlinkat(at.parent.get(), at.name.c_str(), 0) != 0) return fail(error::from_errno(errno));
    return {};
}

// Both paths are located before anything moves, so a bad target leaves the source in place.
// Missing parents of the target are not created, and an existing file under the target name is
// replaced.
Result<void> BackupFolder::rename(std::string_view from, std::string_view to) const {
    Location source = TRY(locate(*this, from, false));
    Location target = TRY(locate(*this, to, false));
    if (source.name.empty()) return fail(outside(from));
    if (target.name.empty()) return fail(outside(to));
    if (::renameat(source.parent.get(), source.name.c_str(), target.parent.get(), target.name.c_str()) != 0)
        return fail(error::from_errno(errno));
    return {};
}

Result<void> BackupFolder::copy(std::string_view from, std::string_view to) const {
    Location source = TRY(locate(*this, from, false));
    Location target = TRY(locate(*this, to, false));
    if (source.name.empty()) return fail(outside(from));
    if (target.name.empty()) return fail(outside(to));
    return copy_tree(source.parent.get(), source.name, target.parent.get(), target.name, from);
}

Result<bool> BackupFolder::exists(std::string_view path) const {
    auto st = TRY(stat_item(*this, path));
    return st.has_value();
}

// The item is examined without following links, so a link to a folder is not a folder here, and a
// missing item gives false.
Result<bool> BackupFolder::is_dir(std::string_view path) const {
    auto st = TRY(stat_item(*this, path));
    return st.has_value() && S_ISDIR(st->st_mode);
}

Result<std::vector<BackupDirEntry>> BackupFolder::list_dir(std::string_view path) const {
    Location at = TRY(locate(*this, path, false));
    Descriptor listed = TRY(open_dir_at(at.parent.get(), name_in_parent(*this, at), path, false));
    Listing listing = TRY(Listing::adopt(std::move(listed)));
    std::vector<BackupDirEntry> entries;
    while (auto name = listing.next()) {
        struct stat st;
        // An entry that can no longer be examined, for example one deleted since it was read, is
        // left out and the listing goes on.
        if (::fstatat(listing.fd(), name->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        BackupDirEntry item;
        item.name = std::move(*name);
        // Links and special files become `Other`, with the size and time of the link itself and
        // not of its target.
        item.type = S_ISDIR(st.st_mode)   ? BackupDirEntry::Type::Directory
                    : S_ISREG(st.st_mode) ? BackupDirEntry::Type::Regular
                                          : BackupDirEntry::Type::Other;
        item.size = static_cast<std::uint64_t>(st.st_size);
        item.modified = st.st_mtim.tv_sec;
        entries.push_back(std::move(item));
    }
    return entries;
}

}  // namespace device
