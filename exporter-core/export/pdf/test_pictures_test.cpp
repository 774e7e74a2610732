// Encoders for the test pictures (no tests here).
#include "export/pdf/test_pictures.h"

#include <cstring>

#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>

#include "fixtures/pictures.h"

namespace pdf::testing {

std::vector<std::uint8_t> png_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {r, g, b, a});
    png_image image;
    // libpng's simplified API expects every field not set below, its opaque pointer among them, to
    // start at zero.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer the call only reports the size needed; the second call encodes into a
    // buffer of that size. The row stride of 0 means tightly packed rows, here w * 4 bytes.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> jpeg_bytes(std::uint32_t w, std::uint32_t h, int components,
                                     const std::uint8_t* colour) {
    return fixtures::jpeg_bytes(w, h, components, 95, [&](std::uint32_t, std::span<std::uint8_t> line) {
        // Repeats the colour's components along the line: with 3 components, bytes 0 to 2 are the
        // first pixel and byte 3 starts again at colour[0]. `colour` must hold at least
        // `components` values.
        for (std::size_t i = 0; i < line.size(); ++i) line[i] = colour[i % components];
    });
}

namespace {
// giflib hands over its output in chunks; UserData is the vector given to EGifOpen. Returning less
// than `length` would count as a failed write.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}
}  // namespace

std::vector<std::uint8_t> gif_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b) {
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    GifColorType colours[2] = {{r, g, b}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    // Must come before the screen descriptor, which writes the file header with the version in it.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(w), static_cast<int>(h), 1, 0, map);
    // With no colour map of its own, the image uses the screen's.
    EGifPutImageDesc(gif, 0, 0, static_cast<int>(w), static_cast<int>(h), false, nullptr);
    // Every pixel is index 0, the requested colour; the black entry goes unused.
    std::vector<GifPixelType> line(w, 0);
    for (std::uint32_t y = 0; y < h; ++y) EGifPutLine(gif, line.data(), static_cast<int>(w));
    // Closing writes the GIF's trailer, so `out` is complete only after this. The screen
    // descriptor took its own copy of `map`, which is therefore freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

std::vector<std::uint8_t> webp_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                     std::uint8_t b) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {r, g, b});
    std::uint8_t* encoded = nullptr;
    // Lossless, so the colour is not altered by compression.
    const std::size_t size = WebPEncodeLosslessRGB(pixels.data(), static_cast<int>(w), static_cast<int>(h),
                                                   static_cast<int>(w * 3), &encoded);
    std::vector<std::uint8_t> out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

}  // namespace pdf::testing
