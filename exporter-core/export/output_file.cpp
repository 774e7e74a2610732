/*
 * Writes a file through a descriptor, handing back failed system calls as errors made from errno;
 * a caller creates, writes as often as needed, then closes.
 */
#include "export/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace export_ {

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error::from_errno(errno));
    return OutputFile(fd);
}

Result<void> OutputFile::write(std::string_view bytes) {
    // One call may take only part of the bytes, so the rest is offered again.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            // Interrupted before anything was written: the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return fail(error::from_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> OutputFile::close() {
    if (!fd_.is_open())
        return fail(error::from_errno(EBADF));
    // Linux releases the descriptor even when close is interrupted, so EINTR counts as closed.
    if (fd_.close() != 0 && errno != EINTR)
        return fail(error::from_errno(errno));
    return {};
}

Result<void> write_text_file(const std::filesystem::path& path, std::string_view text) {
    auto file = TRY(OutputFile::create(path));
    TRY_VOID(file.write(text));
    return file.close();
}

}  // namespace export_
