#include "base/file_io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace files {

namespace {

Result<void> write_all(int fd, ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(error::from_errno(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

void advise_huge_pages(void* buffer, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    if (size < 2 * huge_page)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (begin + size) & ~(huge_page - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint; failure is harmless
#else
    (void)buffer, (void)size;
#endif
}

Result<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return fail(error::from_errno(errno));
    }
}

Result<Bytes> read_all(const std::filesystem::path& path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open())
        return fail(error::from_errno(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(error::from_errno(errno));

    Bytes bytes;
    std::size_t expected = 0;
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        expected = static_cast<std::size_t>(info.st_size);
    bytes.reserve(expected);
    advise_huge_pages(bytes.data(), expected);
    bytes.resize(expected);
    std::size_t filled = 0;
    // Read to the end rather than trusting st_size: the file may change size.
    for (;;) {
        if (filled == bytes.size()) {
            // Full: probe for more before growing, so a file of the expected
            // size is never held in a buffer twice its size.
            std::uint8_t probe[16 * 1024];
            const std::size_t n = TRY(read_some(fd.get(), probe));
            if (n == 0)
                break;
            bytes.insert(bytes.end(), probe, probe + n);
            filled = bytes.size();
            bytes.resize(std::max<std::size_t>(bytes.size() * 2, 64 * 1024));
            continue;
        }
        const std::size_t n = TRY(read_some(fd.get(), std::span(bytes).subspan(filled)));
        if (n == 0)
            break;
        filled += n;
    }
    bytes.resize(filled);
    return bytes;
}

Result<void> create_private_folders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    std::error_code code;
    for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, code);
         at = at.parent_path()) {
        if (code)
            return fail(error::from_error_code(code));
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;  // made meanwhile by someone else: theirs to set
            return fail(error::from_errno(errno));
        }
        if (::chmod(it->c_str(), 0700) != 0)
            return fail(error::from_errno(errno));
    }
    return {};
}

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& destination) {
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return fail(error::from_errno(errno));
        return AtomicFile(fd, destination, {});
    }

    const std::filesystem::path folder = destination.parent_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A fixed-length name, so a destination name of the longest length the
        // file system allows still has a temporary name that fits.
        std::filesystem::path temporary = folder / fmt::format(".partial-{:08x}{:08x}", random(), random());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(error::from_errno(errno));
        }
        AtomicFile file(fd, destination, std::move(temporary));
        // Exactly 0600 before the first byte: a umask may narrow the mode
        // given to open(2) below what the owner needs, never widen it.
        if (::fchmod(fd, 0600) != 0)
            return fail(error::from_errno(errno));
        return file;
    }
    return fail(error::from_errno(EEXIST));
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      destination_(std::move(other.destination_)),
      temporary_(std::move(other.temporary_)) {
    other.temporary_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    fd_.close();
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

Result<void> AtomicFile::write(ByteView bytes) {
    auto written = write_all(fd_.get(), bytes);
    if (!written)
        discard();
    return written;
}

Result<void> AtomicFile::commit() {
    // Nothing to commit after a failed write discarded the file.
    if (!fd_.is_open())
        return fail(error::from_errno(EBADF));
    auto failed = [this](int err) {
        discard();
        return fail(error::from_errno(err));
    };
    // Flushed before the rename, so a crash cannot leave the final name
    // pointing at a file whose data never reached the disk.
    if (!temporary_.empty() && ::fsync(fd_.get()) != 0)
        return failed(errno);
    if (fd_.close() != 0)
        return failed(errno);
    if (!temporary_.empty() && ::rename(temporary_.c_str(), destination_.c_str()) != 0)
        return failed(errno);
    temporary_.clear();
    return {};
}

Result<void> write_atomically(const std::filesystem::path& destination, ByteView bytes) {
    AtomicFile file = TRY(AtomicFile::create(destination));
    TRY_VOID(file.write(bytes));
    return file.commit();
}

}  // namespace files
