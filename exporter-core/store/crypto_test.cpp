/*
 * Checks the decryption primitives against published vectors and against data that the fixtures
 * encrypt or wrap, so that an error shared by both directions would not go unnoticed. The small
 * helpers build keys and byte strings with predictable contents. Failure cases compare the error
 * text as well as its kind, which fixes not only that bad input is refused but which check refuses
 * it first.
 */
#include "store/crypto.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/expect_error.h"

using error::Kind;
using fixtures::fails_with;

namespace {

// Reads two digits at a time and drops an odd last one: "00112" gives 00 11. A pair that does not
// start with a hex digit makes std::stoi throw.
Bytes from_hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The text must describe at most 32 bytes, since the copy has no bound of its own; a shorter one
// leaves the rest of the key zero.
Key256 key_from_hex(std::string_view hex) {
    Bytes bytes = from_hex(hex);
    Key256 key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// Consecutive byte values from start, wrapping at 256: counting_key(7) is 7, 8, up to 38.
// Different starts give different keys, which the tests use for wrong-key cases.
Key256 counting_key(std::uint8_t start = 0) {
    Key256 key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(start + i);
    return key;
}

Bytes concat(ByteView a, ByteView b) {
    Bytes out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace

// The same KEK wraps 16, 24 and 32 bytes of key data, so the unwrap runs with n = 2, 3 and 4.
TEST(AesUnwrap, Rfc3394VectorsForA256BitKek) {
    const Key256 kek = key_from_hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const struct {
        const char* wrapped;
        const char* key_data;
    } vectors[] = {
        {"64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7", "00112233445566778899AABBCCDDEEFF"},
        {"A8F9BC1612C68B3FF6E6F4FBE30E71E4769C8B80A32CB8958CD5D17D6B254DA1",
         "00112233445566778899AABBCCDDEEFF0001020304050607"},
        {"28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21",
         "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F"},
    };
    for (const auto& vector : vectors) {
        SCOPED_TRACE(vector.wrapped);
        const Bytes wrapped = from_hex(vector.wrapped);
        EXPECT_EQ(backup::aes_unwrap(kek, wrapped).value(), from_hex(vector.key_data));

        // Any flipped byte, in the integrity block or in the key data, is caught.
        for (std::size_t position : {std::size_t{0}, std::size_t{9}, wrapped.size() - 1}) {
            // Position 0 lies in the integrity block, 9 in the first key block and the last in the
            // final key block. Each flip starts from a fresh copy, so exactly one bit is wrong at
            // a time.
            Bytes flipped = wrapped;
            flipped[position] ^= 0x01;
            EXPECT_TRUE(fails_with(backup::aes_unwrap(kek, flipped), Kind::Format,
                                   "AES key unwrap integrity check failed"));
        }
    }
    // counting_key(1) is 01 to 20 in hex, while the vectors use 00 to 1F: intact data under the
    // wrong key fails with the same error as damaged data.
    EXPECT_TRUE(fails_with(backup::aes_unwrap(counting_key(1), from_hex(vectors[2].wrapped)), Kind::Format,
                           "AES key unwrap integrity check failed"));
}

TEST(AesUnwrap, AgreesWithOpenSslKeyWrapAndChecksLengths) {
    // All multiples of 8; wrapping adds 8 bytes, so the inputs to aes_unwrap run from 24 bytes,
    // the shortest accepted, to 72.
    for (std::size_t length : {16u, 24u, 32u, 40u, 64u}) {
        Bytes key(length);
        for (std::size_t i = 0; i < length; ++i)
            key[i] = static_cast<std::uint8_t>(i * 13 + length);
        const Key256 kek = counting_key(static_cast<std::uint8_t>(length));
        EXPECT_EQ(backup::aes_unwrap(kek, fixtures::openssl_wrap(kek, key)).value(), key) << length;
    }
    // 0, 8 and 16 are multiples of 8 but under 24 bytes; 25 and 31 are long enough but not
    // multiples of 8. Together they exercise both halves of the length check.
    for (std::size_t length : {0u, 8u, 16u, 25u, 31u}) {
        EXPECT_TRUE(fails_with(backup::aes_unwrap(counting_key(), Bytes(length)), Kind::Format,
                               "bad wrapped key length"))
            << length;
    }
}

TEST(AesCbc, DecryptsInPlaceWithoutRemovingPadding) {
    const Key256 key = counting_key(7);
    Bytes plaintext(100'000);
    for (std::size_t i = 0; i < plaintext.size(); ++i)
        plaintext[i] = static_cast<std::uint8_t>(i * 31);
    Bytes buffer = fixtures::encrypt_cbc(key, plaintext);
    ASSERT_EQ(buffer.size(), 100'000u + 16);  // 100000 is a multiple of 16: a whole pad block
    ASSERT_TRUE(backup::aes_cbc_decrypt(key, buffer));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 100'000), plaintext);
    // The pad block is still there after decryption: sixteen bytes of value 16. Removing it is
    // left to the caller.
    EXPECT_EQ(Bytes(buffer.begin() + 100'000, buffer.end()), Bytes(16, 16));

    // Zero bytes count as whole blocks, so an empty buffer succeeds.
    Bytes empty;
    EXPECT_TRUE(backup::aes_cbc_decrypt(key, empty));
    EXPECT_TRUE(empty.empty());
    Bytes ragged(17);
    EXPECT_TRUE(fails_with(backup::aes_cbc_decrypt(key, ragged), Kind::Format, "ciphertext not block-aligned (17 bytes)"));
}

TEST(UnwrapWithClass, ClassPrefixAndLengths) {
    const Key256 class_key = counting_key(40);
    const Key256 file_key = counting_key(90);
    // The class is little-endian: 0x01020304.
    const ClassKeys keys = {{0x01020304u, class_key}};
    const Bytes prefix = {0x04, 0x03, 0x02, 0x01};

    EXPECT_EQ(backup::unwrap_with_class(keys, concat(prefix, fixtures::openssl_wrap(class_key, file_key))).value(),
              file_key);

    // These zero bytes name class 0, which keys lacks, yet the length error is expected: length is
    // checked before the class is looked up.
    EXPECT_TRUE(fails_with(backup::unwrap_with_class(keys, Bytes(43)), Kind::Format, "wrapped key too short"));
    // 32 wrapped bytes would unwrap to 24, but the whole is under 44 bytes.
    EXPECT_TRUE(fails_with(backup::unwrap_with_class(keys, concat(prefix, fixtures::openssl_wrap(class_key, Bytes(24)))),
                           Kind::Format, "wrapped key too short"));
    // 40 key bytes wrap to 48, which with the prefix makes 52. That passes the minimum and the
    // integrity check, so only the final size check can refuse it.
    EXPECT_TRUE(fails_with(backup::unwrap_with_class(keys, concat(prefix, fixtures::openssl_wrap(class_key, Bytes(40)))),
                           Kind::Format, "unwrapped key not 32 bytes"));
    // Exactly 44 bytes, so the length passes. The 40 zero bytes would not unwrap, but the class
    // lookup fails before they are tried.
    EXPECT_TRUE(fails_with(backup::unwrap_with_class(keys, concat({{7, 0, 0, 0}}, Bytes(40))), Kind::Format,
                           "no key for protection class 7"));
    // A key that does not unwrap stays a format error here.
    EXPECT_TRUE(fails_with(backup::unwrap_with_class(keys, concat(prefix, fixtures::openssl_wrap(counting_key(), file_key))),
                           Kind::Format, "AES key unwrap integrity check failed"));
}

TEST(Pbkdf2, KnownValuesAndZeroIterations) {
    // RFC 6070: the first 20 bytes are the whole first block.
    auto one = backup::pbkdf2(backup::Digest::Sha1, as_bytes("password"), as_bytes("salt"), 1).value();
    // Only 20 of the 32 output bytes are compared, because the rest come from a second SHA-1 block
    // that the vector does not cover.
    EXPECT_EQ(to_hex(std::span(one.data(), 20)), "0c60c80f961f0e71f3a9b524af6012062fe037a6");
    auto two = backup::pbkdf2(backup::Digest::Sha1, as_bytes("password"), as_bytes("salt"), 2).value();
    EXPECT_EQ(to_hex(std::span(two.data(), 20)), "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
    // Compares all 32 bytes, so the second block must also match that of a single iteration.
    EXPECT_EQ(backup::pbkdf2(backup::Digest::Sha1, as_bytes("password"), as_bytes("salt"), 0).value(), one);

    auto sha256 = backup::pbkdf2(backup::Digest::Sha256, as_bytes("passwd"), as_bytes("salt"), 1).value();
    // One SHA-256 block is exactly 32 bytes, so here the whole output is compared.
    EXPECT_EQ(to_hex(sha256), "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    // Empty passwords and salts are accepted (OpenSSL's SP 800-132 limits are off).
    EXPECT_TRUE(backup::pbkdf2(backup::Digest::Sha1, {}, {}, 3));
}
