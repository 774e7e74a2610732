// Pictures for the PDF: PNG, JPEG, GIF (first frame) and WebP.
//
// Attachments are untrusted. A picture's declared size is checked before any
// pixel memory is allocated, and the whole file is decoded once to prove it
// is sound. The picture then keeps only its encoded bytes and its size, and
// is decoded again each time it is drawn, so an export with many pictures
// never holds them all decoded at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/descriptor.h"
#include "base/result.h"

namespace pdf {

// The largest side and area accepted, in pixels.
inline constexpr std::uint32_t kMaxPictureSide = 16384;
inline constexpr std::uint64_t kMaxPicturePixels = 50'000'000;

// Decoded pixels in cairo's layout: 32-bit native-endian premultiplied
// ARGB, rows `stride` bytes apart.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    bool has_alpha = false;
    std::vector<std::uint8_t> data;
};

// Above this many pixels a picture is decoded only while no other large
// one is: decoded whole it holds some hundreds of megabytes.
inline constexpr std::uint64_t kLargePicturePixels = 16'000'000;

// Lets one decode of a large picture run at a time among the threads that
// share the gate; smaller ones pass at once, side by side.
class LargeDecodeGate {
public:
    // Holds the gate until the lock goes, for a picture of more than
    // kLargePicturePixels; for a smaller one the lock is empty.
    std::unique_lock<std::mutex> enter(std::uint64_t pixels) {
        if (pixels <= kLargePicturePixels) return {};
        return std::unique_lock(mutex_);
    }

private:
    std::mutex mutex_;
};

// The pixels (width times height) that the header of a PNG, JPEG, GIF or
// WebP file declares, read without decoding anything; kMaxPicturePixels
// for a GIF whose screen has no size (only its frames tell), and 0 when the
// bytes are none of the four formats or their header is cut short. The
// header may lie: the decoders check the picture itself.
std::uint64_t declared_pixels(std::span<const std::uint8_t> bytes);

// An unnamed file that pictures move their encoded bytes into, so that an
// export with thousands of pictures keeps none of them in memory between
// the pages that show them. Removed from the file system as soon as it is
// made; gone when the last picture in it is. Pictures may be appended from
// several threads at once, and read from several.
class PictureFile {
public:
    static Result<std::shared_ptr<PictureFile>> create(const std::filesystem::path& folder);
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // Appends the bytes; returns where they start.
    Result<std::uint64_t> append(std::span<const std::uint8_t> bytes);
    Result<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t size) const;

private:
    explicit PictureFile(files::Descriptor fd) : fd_(std::move(fd)) {}
    files::Descriptor fd_;
    // Where the next append goes; each append takes its place from here.
    std::atomic<std::uint64_t> end_{0};
};

class Picture {
public:
    enum class Format { Png, Jpeg, Gif, Webp };

    // Tries PNG, then JPEG, then GIF, then WebP; the first that decodes wins.
    static Result<std::shared_ptr<const Picture>> decode(std::span<const std::uint8_t> bytes);
    // One format only (`Format` error when the bytes are not a sound picture of it).
    static Result<std::shared_ptr<const Picture>> decode_as(Format format,
                                                           std::span<const std::uint8_t> bytes);

    // The same picture (the same id) with its encoded bytes moved into
    // `file`; they are read back each time it is drawn.
    static Result<std::shared_ptr<const Picture>> kept_in(const Picture& picture, std::shared_ptr<PictureFile> file);

    Format format() const { return format_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // The encoded bytes when they are in memory; empty when kept in a file.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // The encoded bytes, from memory or read back from the file.
    Result<std::vector<std::uint8_t>> encoded() const;
    // A baseline or progressive JPEG with one or three components, which a
    // PDF can carry as it is (no CMYK, which would not be sRGB).
    bool jpeg_passthrough() const { return jpeg_passthrough_; }
    // A number unique to this picture in the process, so the writer embeds
    // it once however often it is drawn.
    std::uint64_t id() const { return id_; }

    // Decodes the pixels now.
    Result<Pixels> pixels() const;

    Picture(Format format, std::uint32_t width, std::uint32_t height,
            std::vector<std::uint8_t> bytes, bool jpeg_passthrough);

private:
    Format format_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> bytes_;
    bool jpeg_passthrough_;
    std::uint64_t id_;
    // Where the bytes are when they are not in memory.
    std::shared_ptr<PictureFile> file_;
    std::uint64_t offset_ = 0;
    std::size_t size_ = 0;
};

}  // namespace pdf
