/*
 * Computes SHA-256 through an OpenSSL digest context, for bytes in memory and for files read piece
 * by piece. A Sha256 is ready once constructed, takes any number of updates and is then finished
 * once. Both file functions run that cycle over a 64 KiB buffer and give the digest as hexadecimal
 * text, or hand on the first read error.
 */
#include "base/sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "base/descriptor.h"
#include "base/file_io.h"

// Keeps the OpenSSL type out of the header. The context is freed even when the constructor of
// Sha256 never completes its work.
struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // Allocation failure here is out of memory, not an input-driven failure.
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        std::abort();
}

// Defined here because unique_ptr can only delete Context where the type is complete.
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // An empty span may hold a null pointer, so it is not passed on; skipping it leaves the digest
    // unchanged.
    if (!bytes.empty())
        EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest.data(), &length);
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        // High half first: 0xAF gives "a" (10), then "f" (15).
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
    return out;
}

namespace session {

Result<std::string> sha256_file(const std::filesystem::path& path) {
    const files::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open())
        return fail(error::from_errno(errno));

    Sha256 hash;
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        const std::size_t n = TRY(files::read_some(fd.get(), buffer));
        if (n == 0)
            break;
        // Only the first n bytes are from this read; the rest of the buffer may be left over from
        // an earlier one.
        hash.update(std::span(buffer.data(), n));
    }
    auto digest = hash.finish();
    return to_hex(digest);
}

// Reading moves the caller's file on to its end, so a second call on the same object would give
// the digest of no bytes.
Result<std::string> sha256_file(files::FolderFile& file) {
    Sha256 hash;
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        const std::size_t n = TRY(file.read(buffer));
        if (n == 0)
            break;
        hash.update(std::span(buffer.data(), n));
    }
    return to_hex(hash.finish());
}

}  // namespace session
