/*
 * Compares digests with published SHA-256 values, and a streamed file with the same bytes hashed
 * in one update.
 */
#include "base/sha256.h"

#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(Sha256, KnownVectorsAndFiles) {
    // No update at all gives the digest of empty input.
    Sha256 empty;
    EXPECT_EQ(to_hex(empty.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    auto dir = fs::path(testing::TempDir()) / "sha256_test";
    fs::create_directories(dir);
    // Larger than the read buffer so the stream crosses chunk boundaries.
    std::string content(200'000, 'a');
    // 200,000 bytes take at least four reads of 65,536, the last one only partly filling the
    // buffer.
    std::ofstream(dir / "a.bin", std::ios::binary) << content;
    Sha256 whole;
    whole.update(content);
    EXPECT_EQ(session::sha256_file(dir / "a.bin").value(), to_hex(whole.finish()));
    std::ofstream(dir / "abc", std::ios::binary) << "abc";
    EXPECT_EQ(session::sha256_file(dir / "abc").value(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // A failed open must come back as an error value, not as a digest.
    auto missing = session::sha256_file(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), error::Kind::NotFound);
    fs::remove_all(dir);
}
