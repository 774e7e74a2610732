/*
 * Unlocks keys and decrypts data through OpenSSL's EVP interface. A class key found by the first
 * four bytes of a wrapped file key goes to aes_unwrap, whose result is accepted only at 32 bytes;
 * the one-shot CBC function is a thin layer over CbcDecryptor, which also serves data arriving in
 * pieces. Both AES paths get their context from decryptor, which turns padding off, so output
 * length must equal input length. Malformed input gives Format errors, while OpenSSL failures go
 * through openssl_failure and become io errors.
 */
#include "store/crypto.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "secret_memory.h"

namespace backup {

namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

// OpenSSL failing on valid arguments means the library itself is broken or
// out of memory; report it with OpenSSL's own description.
error::Error openssl_failure(const char* what) {
    // Takes the oldest entry of the thread's error queue. Clearing the rest afterwards keeps a
    // stale entry from being reported as the cause of a later failure.
    unsigned long code = ERR_get_error();
    char text[256] = "unknown error";
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return error::Error::io(fmt::format("{}: {}", what, text));
}

// The iv may be null for ECB, which uses none; CBC callers pass 16 bytes.
Result<CipherCtx> decryptor(const EVP_CIPHER* cipher, const Key256& key, const std::uint8_t* iv) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv) != 1)
        return fail(openssl_failure("AES initialisation failed"));
    // With padding on, EVP would hold back the last block of each update, and the callers' checks
    // that out_len equals the input length would fail.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    return ctx;
}

// Writes the value big-endian, lowest byte last: 0x0102 gives six zero bytes, then 01 02.
void store_be64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

}  // namespace

Result<Bytes> aes_unwrap(const Key256& kek, ByteView wrapped) {
    if (wrapped.size() % 8 != 0 || wrapped.size() < 24)
        return fail(error::Error::format("bad wrapped key length"));

    // Number of 8-byte key blocks, without the leading integrity block: 40 wrapped bytes give n =
    // 4. The 24-byte minimum above guarantees n >= 2.
    const std::size_t n = wrapped.size() / 8 - 1;
    std::uint8_t a[8];
    std::memcpy(a, wrapped.data(), 8);
    Bytes r(wrapped.begin() + 8, wrapped.end());  // R[1..n], 8 bytes each

    auto ctx = TRY(decryptor(EVP_aes_256_ecb(), kek, nullptr));
    std::uint8_t block[16];
    std::uint8_t t_bytes[8];
    // Undoes the wrapping steps in reverse order, so the step number n * j + i counts down from 6n
    // to 1. For n = 4 it starts at 5 * 4 + 4 = 24 and ends at 0 * 4 + 1 = 1. Each step depends on
    // the a left by the one before.
    for (int j = 5; j >= 0; --j) {
        // i is unsigned and counts from 1, so the loop ends at 0 without wrapping around; the
        // index into r is therefore i - 1.
        for (std::size_t i = n; i >= 1; --i) {
            store_be64(t_bytes, static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(j) + i);
            for (int k = 0; k < 8; ++k)
                block[k] = a[k] ^ t_bytes[k];
            std::memcpy(block + 8, &r[(i - 1) * 8], 8);
            int out_len = 0;
            // ECB carries nothing from block to block, so one context serves all 6n steps, and
            // input and output may be the same buffer.
            if (EVP_DecryptUpdate(ctx.get(), block, &out_len, block, 16) != 1 || out_len != 16)
                return fail(openssl_failure("AES block decryption failed"));
            std::memcpy(a, block, 8);
            std::memcpy(&r[(i - 1) * 8], block + 8, 8);
        }
    }
    // The second half of block still holds key bytes from the last step.
    secret::wipe(block, sizeof block);

    static constexpr std::uint8_t default_iv[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};
    // A wrong key or altered input shows up only here, after all rounds have run. The candidate
    // key is wiped before the error returns.
    if (std::memcmp(a, default_iv, 8) != 0) {
        secret::wipe(r);
        return fail(error::Error::format("AES key unwrap integrity check failed"));
    }
    return r;
}

// Defined here so that the header needs no OpenSSL types.
struct CbcDecryptor::Context {
    CipherCtx cipher;
};

CbcDecryptor::CbcDecryptor(std::unique_ptr<Context> context) : context_(std::move(context)) {}
// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// Context. A moved-from object has a null context_ and must not be given further data.
CbcDecryptor::CbcDecryptor(CbcDecryptor&&) noexcept = default;
CbcDecryptor& CbcDecryptor::operator=(CbcDecryptor&&) noexcept = default;
CbcDecryptor::~CbcDecryptor() = default;

Result<CbcDecryptor> CbcDecryptor::create(const Key256& key) {
    static constexpr std::uint8_t zero_iv[16] = {};
    auto cipher = TRY(decryptor(EVP_aes_256_cbc(), key, zero_iv));
    return CbcDecryptor(std::make_unique<Context>(Context{std::move(cipher)}));
}

Result<void> CbcDecryptor::update(std::span<std::uint8_t> piece) {
    if (piece.size() % 16 != 0)
        return fail(error::Error::format(fmt::format("ciphertext not block-aligned ({} bytes)", piece.size())));
    // EVP takes int lengths; the chain carries over between updates.
    constexpr std::size_t most = std::size_t{1} << 30;
    // Each chunk but the last is 2^30 bytes, a multiple of 16, so no block is split: 2.5 GiB runs
    // as 1, 1 and 0.5 GiB. An empty piece skips the loop and succeeds. If a later chunk fails, the
    // earlier ones stay decrypted in the caller's buffer.
    for (std::size_t offset = 0; offset < piece.size(); offset += most) {
        const std::size_t length = std::min(most, piece.size() - offset);
        int out_len = 0;
        std::uint8_t* data = piece.data() + offset;
        if (EVP_DecryptUpdate(context_->cipher.get(), data, &out_len, data, static_cast<int>(length)) != 1 ||
            static_cast<std::size_t>(out_len) != length)
            return fail(openssl_failure("AES-CBC decryption failed"));
    }
    return {};
}

Result<void> aes_cbc_decrypt(const Key256& key, std::span<std::uint8_t> buffer) {
    if (buffer.size() % 16 != 0)
        return fail(error::Error::format(fmt::format("ciphertext not block-aligned ({} bytes)", buffer.size())));
    if (buffer.empty())
        return {};
    CbcDecryptor decryptor = TRY(CbcDecryptor::create(key));
    return decryptor.update(buffer);
}

Result<Key256> unwrap_with_class(const ClassKeys& class_keys, ByteView wrapped_file_key) {
    // 44 is the 4-byte class plus 40 wrapped bytes, which are a 32-byte key and its 8-byte
    // integrity block.
    if (wrapped_file_key.size() < 44)
        return fail(error::Error::format("wrapped key too short"));
    // Each byte is widened to 32 bits before shifting; as a plain int, a high byte of 0x80 or more
    // would be shifted into the sign bit. Bytes 04 03 02 01 give 0x01020304.
    const std::uint32_t protection_class = std::uint32_t{wrapped_file_key[0]} | std::uint32_t{wrapped_file_key[1]} << 8 |
                                           std::uint32_t{wrapped_file_key[2]} << 16 |
                                           std::uint32_t{wrapped_file_key[3]} << 24;
    auto class_key = class_keys.find(protection_class);
    if (class_key == class_keys.end())
        return fail(error::Error::format(fmt::format("no key for protection class {}", protection_class)));

    Bytes unwrapped = TRY(aes_unwrap(class_key->second, wrapped_file_key.subspan(4)));
    // Only longer keys get here, since the minimum above rules out shorter ones: 48 wrapped bytes
    // unwrap to 40. The check also keeps the copy below within key.
    if (unwrapped.size() != 32) {
        secret::wipe(unwrapped);
        return fail(error::Error::format("unwrapped key not 32 bytes"));
    }
    Key256 key;
    std::copy(unwrapped.begin(), unwrapped.end(), key.begin());
    secret::wipe(unwrapped);
    return key;
}

Result<Key256> pbkdf2(Digest digest, ByteView password, ByteView salt, std::uint64_t iterations) {
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "PBKDF2", nullptr));
    if (!kdf)
        return fail(openssl_failure("PBKDF2 unavailable"));
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx)
        return fail(openssl_failure("PBKDF2 unavailable"));

    // OpenSSL refuses a count of 0; the first block value is one iteration.
    std::uint64_t count = std::max<std::uint64_t>(iterations, 1);
    // Without the PKCS#5 mode OpenSSL would enforce SP 800-132 minimums
    // (salt and iteration count) that real keybags need not meet.
    int pkcs5_mode = 1;
    // A writable buffer because the parameter constructor takes a non-const char pointer; the
    // longer name, "SHA256", needs 7 bytes with its terminator.
    char digest_name[8];
    std::strcpy(digest_name, digest == Digest::Sha1 ? "SHA1" : "SHA256");
    // OSSL_PARAM wants non-null pointers even for empty strings.
    std::uint8_t empty = 0;
    // The array stores pointers, not copies, so count, digest_name, pkcs5_mode, empty and the
    // caller's views must stay alive until EVP_KDF_derive returns. The 0 passed with the digest
    // name makes OpenSSL measure the string itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                          password.empty() ? &empty : const_cast<std::uint8_t*>(password.data()),
                                          password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                          salt.empty() ? &empty : const_cast<std::uint8_t*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &count),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5_mode),
        OSSL_PARAM_construct_end(),
    };
    Key256 key;
    // The requested length sets how many HMAC blocks are computed: 32 bytes take one SHA-256
    // block, or two SHA-1 blocks of 20 bytes with the second cut to 12.
    if (EVP_KDF_derive(ctx.get(), key.data(), key.size(), params) != 1)
        return fail(openssl_failure("PBKDF2 failed"));
    return key;
}

}  // namespace backup
