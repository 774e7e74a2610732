// A file that the export writes: created or truncated (read and write for
// everyone, less the process's file-creation mask), written through, and
// closed with its errors reported.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/descriptor.h"
#include "base/result.h"

namespace export_ {

class OutputFile {
public:
    static Result<OutputFile> create(const std::filesystem::path& path);

    OutputFile(OutputFile&& other) noexcept = default;
    OutputFile& operator=(OutputFile&&) = delete;

    Result<void> write(std::string_view bytes);
    // Closes the file; a failure to close is reported like a failed write.
    Result<void> close();

private:
    explicit OutputFile(int fd) : fd_(fd) {}
    files::Descriptor fd_;
};

// Creates or replaces the file with the text in one piece.
Result<void> write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace export_
