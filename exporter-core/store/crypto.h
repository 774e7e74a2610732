// The primitives that unlock and decrypt an encrypted backup: RFC 3394 key
// unwrap, AES-256-CBC decryption, per-class key unwrap and PBKDF2.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "base/bytes.h"
#include "base/result.h"

// Protection class -> its unwrapped class key.
using ClassKeys = std::map<std::uint32_t, Key256>;

namespace backup {

// RFC 3394 key unwrap with AES-256 and the default initial value A6..A6.
// Fails with Format "bad wrapped key length" (not a multiple of 8 or under
// 24 bytes) or "AES key unwrap integrity check failed".
Result<Bytes> aes_unwrap(const Key256& kek, ByteView wrapped);

// AES-256-CBC decryption in place with an all-zero initial vector. No padding
// is removed. Fails with Format "ciphertext not block-aligned ({} bytes)".
Result<void> aes_cbc_decrypt(const Key256& key, std::span<std::uint8_t> buffer);

// The same decryption over a ciphertext handed over in consecutive pieces,
// each a whole number of blocks: the chain carries from one piece to the
// next, so the pieces decrypt as their concatenation would. The key lives
// only in the cipher's context, which is wiped when the object goes.
class CbcDecryptor {
public:
    static Result<CbcDecryptor> create(const Key256& key);
    CbcDecryptor(CbcDecryptor&&) noexcept;
    CbcDecryptor& operator=(CbcDecryptor&&) noexcept;
    ~CbcDecryptor();

    // Decrypts the next piece in place. Format "ciphertext not block-aligned
    // ({} bytes)" over the piece's length when it is not whole blocks.
    Result<void> update(std::span<std::uint8_t> piece);

private:
    struct Context;
    explicit CbcDecryptor(std::unique_ptr<Context> context);
    std::unique_ptr<Context> context_;
};

// A wrapped file key: a 4-byte little-endian protection class followed by the
// RFC 3394 wrapped key, unwrapped with that class's key.
Result<Key256> unwrap_with_class(const ClassKeys& class_keys, ByteView wrapped_file_key);

enum class Digest { Sha1, Sha256 };

// PBKDF2-HMAC with 32 bytes of output. An iteration count of 0 computes one
// iteration, as 1 does.
Result<Key256> pbkdf2(Digest digest, ByteView password, ByteView salt, std::uint64_t iterations);

}  // namespace backup
