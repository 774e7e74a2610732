/*
 * Checks that wiping clears the full storage of a text, a vector and an array, and that the scope
 * guard does the same when a block is left normally or by an exception.
 */
#include "secret_memory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool all_zero(const char* data, std::size_t size) {
    return std::all_of(data, data + size, [](char c) { return c == 0; });
}

}  // namespace

// A text that shrank still holds its earlier bytes past its end: they go too.
TEST(SecretMemory, WipesTheWholeCapacity) {
    std::string password(100, 'p');
    // Shrinking lowers the size but keeps the buffer, so the check has to run up to capacity(),
    // not size().
    password.resize(3);
    secret::wipe(password);
    EXPECT_TRUE(all_zero(password.data(), password.capacity()));

    std::vector<std::uint8_t> key(64, 0xAB);
    key.resize(8);
    secret::wipe(key);
    EXPECT_TRUE(all_zero(reinterpret_cast<const char*>(key.data()), key.capacity()));

    std::array<std::uint32_t, 4> words{1, 2, 3, 4};
    secret::wipe(words);
    EXPECT_EQ(words, (std::array<std::uint32_t, 4>{}));

    std::vector<std::uint8_t> none;
    secret::wipe(none);  // no storage: nothing to do
}

TEST(SecretMemory, WipeOnExitWipesOnReturnAndOnException) {
    std::array<std::uint8_t, 32> key{};
    {
        // The array is declared outside the block so that it can still be read once the guard is
        // gone.
        key.fill(7);
        secret::WipeOnExit wipe(key);
    }
    EXPECT_EQ(key, (std::array<std::uint8_t, 32>{}));

    EXPECT_THROW(
        {
            key.fill(7);
            secret::WipeOnExit wipe(key);
            throw std::runtime_error("failed half-way");
        },
        std::runtime_error);
    EXPECT_EQ(key, (std::array<std::uint8_t, 32>{}));
}
