#include "base/folder_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <vector>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/utf8.h"

namespace files {

namespace {

constexpr const char* is_link = "is a link, which is never followed";
constexpr const char* not_regular = "is not a regular file";
constexpr const char* is_outside = "is outside of it";

std::string refusal_text(const std::filesystem::path& relative, const char* why) {
    return fmt::format("{} in the backup folder {}", utf8::lossy(relative.native()), why);
}

// Why opening failed: a refusal of what a component is (`refusal` names
// it), or the system's error `err`.
struct Failure {
    const char* refusal = nullptr;
    int err = 0;
};

struct Opened {
    Descriptor file;
    std::uint64_t size;
};

// Why a component could not be opened: a link by its own kind, anything
// else by its errno.
Failure open_failure(int parent, const std::string& name, int err) {
    struct stat info {};
    if ((err == ELOOP || err == ENOTDIR || err == EMLINK) &&
        ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return {S_ISLNK(info.st_mode) ? is_link : not_regular};
    return {nullptr, err};
}

std::expected<Opened, Failure> open_inside(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    std::vector<std::string> names;
    for (const auto& part : relative) {
        const std::string name = part.native();
        if (name.empty() || name == "/" || name == "." || name == "..")
            return std::unexpected(Failure{is_outside});
        names.push_back(name);
    }
    if (names.empty())
        return std::unexpected(Failure{not_regular});

    // The folder itself is opened by its path, links and all.
    Descriptor current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.is_open())
        return std::unexpected(Failure{nullptr, errno});
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int next = ::openat(current.get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return std::unexpected(open_failure(current.get(), names[i], errno));
        current = Descriptor(next);
    }

    // Looked at before opening, so that opening a device never happens.
    const std::string& name = names.back();
    struct stat info {};
    if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(Failure{nullptr, errno});
    if (S_ISLNK(info.st_mode))
        return std::unexpected(Failure{is_link});
    if (!S_ISREG(info.st_mode))
        return std::unexpected(Failure{not_regular});

    // And checked again on what was opened, which may have been swapped meanwhile.
    Descriptor file(
        ::openat(current.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.is_open())
        return std::unexpected(open_failure(current.get(), name, errno));
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(Failure{nullptr, errno});
    if (!S_ISREG(info.st_mode))
        return std::unexpected(Failure{not_regular});
    return Opened{std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace

std::string link_refusal(const std::filesystem::path& relative) { return refusal_text(relative, is_link); }
std::string irregular_refusal(const std::filesystem::path& relative) { return refusal_text(relative, not_regular); }

Result<FolderFile> FolderFile::open(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    auto opened = open_inside(folder, relative);
    if (!opened) {
        if (opened.error().refusal)
            return fail(error::Error::not_found(refusal_text(relative, opened.error().refusal)));
        return fail(error::from_errno(opened.error().err));
    }
    return FolderFile(std::move(opened->file), opened->size);
}

bool FolderFile::refuses(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    auto opened = open_inside(folder, relative);
    return !opened && opened.error().refusal;
}

Result<std::size_t> FolderFile::read(std::span<std::uint8_t> buffer) {
    if (buffer.size() > left_)
        buffer = buffer.first(static_cast<std::size_t>(left_));
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const std::size_t n = TRY(read_some(fd_.get(), buffer.subspan(filled)));
        if (n == 0) {
            left_ = 0;  // shrunk since opening: what is there is all there is
            break;
        }
        filled += n;
    }
    left_ -= std::min<std::uint64_t>(left_, filled);
    return filled;
}

Result<Bytes> FolderFile::read_all() {
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(left_));
    advise_huge_pages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(left_));
    const std::size_t n = TRY(read(bytes));
    bytes.resize(n);
    return bytes;
}

}  // namespace files
