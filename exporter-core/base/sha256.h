// SHA-256 over OpenSSL's EVP interface: incremental, and over whole files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/folder_file.h"
#include "base/result.h"

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept = default;
    Sha256& operator=(Sha256&&) noexcept = default;
    ~Sha256();

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // Ends the computation; the object must not be updated afterwards.
    Sha256Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
// 64 lower-case hexadecimal digits.
std::string to_hex(std::span<const std::uint8_t> bytes);

namespace session {

// The file's SHA-256 as 64 lower-case hexadecimal digits. The file is
// streamed through a 64 KiB buffer and never held in memory whole.
Result<std::string> sha256_file(const std::filesystem::path& path);
// The same over the rest of a file inside a folder from outside.
Result<std::string> sha256_file(files::FolderFile& file);

}  // namespace session
