/*
 * Opens a file by its path relative to a backup folder, following no link below that folder, and
 * reads at most the size it had at opening. FolderFile::open checks the path's components, walks
 * down one directory descriptor at a time and hands the last descriptor to the FolderFile, which
 * closes it. Reads share a count of the bytes left, so each continues where the one before ended;
 * read_all fetches the rest, and read_inside opens and reads in one call.
 */
#include "store/folder_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "store/file_io.h"
#include "store/utf8.h"

namespace files {

namespace {

// Owns one descriptor, so that each early return in open closes what it holds. A negative value
// means that nothing is owned.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

constexpr const char* is_link = "is a link, which is never followed";
constexpr const char* not_regular = "is not a regular file";

std::string refusal_text(const std::filesystem::path& relative, const char* why) {
    return fmt::format("{} in the backup folder {}", utf8::lossy(relative.native()), why);
}

error::Error refused(const std::filesystem::path& relative, const char* why) {
    return error::Error::not_found(refusal_text(relative, why));
}

// Why a component could not be opened: a link by its own kind, anything
// else by its errno.
error::Error open_failure(int parent, const std::string& name, const std::filesystem::path& relative, int err) {
    struct stat info {};
    // With O_DIRECTORY, both a link and an ordinary file in the middle of the path can give
    // ENOTDIR. The errno can't tell them apart, so the entry itself is looked at, without
    // following it.
    if ((err == ELOOP || err == ENOTDIR || err == EMLINK) &&
        ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return S_ISLNK(info.st_mode) ? refused(relative, is_link) : refused(relative, not_regular);
    return error::from_errno(err);
}

}  // namespace

std::string link_refusal(const std::filesystem::path& relative) { return refusal_text(relative, is_link); }
std::string irregular_refusal(const std::filesystem::path& relative) { return refusal_text(relative, not_regular); }

Result<FolderFile> FolderFile::open(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    std::vector<std::string> names;
    for (const auto& part : relative) {
        const std::string name = part.native();
        // Refused by component, not resolved: "../backup/ab/file" fails at its first part even if
        // it leads back inside. A trailing slash gives an empty last component and fails too.
        if (name.empty() || name == "/" || name == "." || name == "..")
            return fail(refused(relative, "is outside of it"));
        names.push_back(name);
    }
    if (names.empty())
        return fail(refused(relative, not_regular));

    // The folder itself is opened by its path, links and all.
    Descriptor current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0)
        return fail(error::from_errno(errno));
    // Stops before the last name: for "ab/file" only "ab" is opened here. The walk goes name by
    // name because O_NOFOLLOW covers just the last component of the path it is given.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int next = ::openat(current.get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return fail(open_failure(current.get(), names[i], relative, errno));
        current = Descriptor(next);
    }

    // Looked at before opening, so that opening a device never happens.
    const std::string& name = names.back();
    struct stat info {};
    if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(error::from_errno(errno));
    if (S_ISLNK(info.st_mode))
        return fail(refused(relative, is_link));
    if (!S_ISREG(info.st_mode))
        return fail(refused(relative, not_regular));

    // And checked again on what was opened, which may have been swapped meanwhile.
    Descriptor file(
        ::openat(current.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Without O_NONBLOCK, the open above would wait for a writer if a FIFO had taken the file's
    // place.
    if (file.get() < 0)
        return fail(open_failure(current.get(), name, relative, errno));
    if (::fstat(file.get(), &info) != 0)
        return fail(error::from_errno(errno));
    if (!S_ISREG(info.st_mode))
        return fail(refused(relative, not_regular));
    // The size is that of the opened descriptor, not of the earlier look by name.
    return FolderFile(file.release(), static_cast<std::uint64_t>(info.st_size));
}

FolderFile::~FolderFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

Result<std::size_t> FolderFile::read(std::span<std::uint8_t> buffer) {
    if (buffer.size() > left_)
        buffer = buffer.first(static_cast<std::size_t>(left_));
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const std::size_t n = TRY(read_some(fd_, buffer.subspan(filled)));
        if (n == 0) {
            left_ = 0;  // shrunk since opening: what is there is all there is
            break;
        }
        filled += n;
    }
    // After a shrink left_ is already 0 while filled may not be: with 10 bytes expected and 4
    // found, a plain subtraction would wrap around.
    left_ -= std::min<std::uint64_t>(left_, filled);
    return filled;
}

Result<Bytes> FolderFile::read_all() {
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(left_));
    // Advised after reserve has fixed the buffer's address, but before the read fills it.
    advise_huge_pages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(left_));
    const std::size_t n = TRY(read(bytes));
    // Drops the unfilled tail when the file has shrunk since opening.
    bytes.resize(n);
    return bytes;
}

Result<Bytes> read_inside(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    FolderFile file = TRY(FolderFile::open(folder, relative));
    return file.read_all();
}

}  // namespace files
