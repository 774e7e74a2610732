// Small pictures written at test time with the codecs' own encoders.
#pragma once

#include <cstdint>
#include <vector>

namespace pdf::testing {

// A w by h picture of one colour.
std::vector<std::uint8_t> png_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b, std::uint8_t a = 255);
// components: 1 (grey), 3 (RGB) or 4 (CMYK, written the way Adobe does, inverted).
std::vector<std::uint8_t> jpeg_bytes(std::uint32_t w, std::uint32_t h, int components,
                                     const std::uint8_t* colour);
std::vector<std::uint8_t> gif_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b);
std::vector<std::uint8_t> webp_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                     std::uint8_t b);

}  // namespace pdf::testing
