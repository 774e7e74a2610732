/*
 * Turns PNG, JPEG, GIF and WebP bytes into Picture objects, and those into premultiplied pixels
 * when asked. Picture::decode tries the formats in turn; decode_as runs the full decoder once to
 * validate the data, then keeps the encoded bytes and the size but not the pixels. Picture::pixels
 * decodes again on each call, by way of the plain RGBA form that the four decoders share.
 * Picture::kept_in moves the encoded bytes into a PictureFile, after which encoded and pixels read
 * them back from there.
 */
#include "export/pdf/picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "base/unnamed_file.h"

namespace pdf {

namespace {

// Atomic, so that pictures made on several threads still get different ids.
std::atomic<std::uint64_t> next_picture_id{1};

error::Error bad(const std::string& what) { return error::Error::format(what); }

// The sides are tested before the area, so the product is not computed for an oversized side. The
// decoders call this before they allocate pixels, which keeps a small file with a huge declared
// size from claiming memory.
Result<void> check_size(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return fail(bad("picture has no pixels"));
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
        return fail(bad("picture is too large (" + std::to_string(width) + " by " +
                        std::to_string(height) + " pixels)"));
    return {};
}

// The decoders fill this straight, non-premultiplied RGBA image.
struct Rgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;  // 4 bytes per pixel, rows packed
    bool has_alpha = false;
};

// Multiplies each colour by its alpha and packs the pixel into one 32-bit word, alpha in the top
// byte. Adding 127 rounds to the nearest value: a colour of 3 at alpha 128 is 384 / 255, about
// 1.5, and becomes 2 instead of 1. No colour ends up above its alpha, as premultiplied pixels
// require.
Pixels to_cairo(const Rgba& rgba) {
    Pixels out;
    out.width = rgba.width;
    out.height = rgba.height;
    out.stride = rgba.width * 4;
    out.has_alpha = rgba.has_alpha;
    out.data.resize(static_cast<std::size_t>(out.stride) * out.height);
    const std::size_t n = static_cast<std::size_t>(rgba.width) * rgba.height;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* s = &rgba.data[i * 4];
        std::uint32_t a = s[3];
        std::uint32_t r = (s[0] * a + 127) / 255;
        std::uint32_t g = (s[1] * a + 127) / 255;
        std::uint32_t b = (s[2] * a + 127) / 255;
        std::uint32_t v = a << 24 | r << 16 | g << 8 | b;
        // Copying the whole word stores it in the machine's own byte order; on a little-endian
        // machine the bytes are blue, green, red, alpha.
        std::memcpy(&out.data[i * 4], &v, 4);
    }
    return out;
}

// --- PNG ---

Result<Rgba> decode_png(std::span<const std::uint8_t> bytes, bool pixels_wanted) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return fail(bad("not a PNG file"));
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // This reads no further than the header, so the size can be checked before the pixel buffer is
    // allocated.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(bad(std::string("PNG: ") + image.message));
    if (auto ok = check_size(image.width, image.height); !ok) {
        // The read has been started but not finished, so libpng's state has to be released by
        // hand.
        png_image_free(&image);
        return fail(ok.error());
    }
    Rgba out;
    out.width = image.width;
    out.height = image.height;
    out.has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0 || image.colormap_entries > 0;
    // Asks libpng to convert whatever the file stores, grey, palette or 16-bit samples, to four
    // bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    out.data.resize(PNG_IMAGE_SIZE(image));
    // The row stride of 0 means packed rows, as Rgba requires. No background colour is needed
    // because the output keeps its alpha.
    if (!png_image_finish_read(&image, nullptr, out.data.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return fail(bad("PNG: " + message));
    }
    // The decoding above is still needed when no pixels are wanted, because it is what finds
    // damaged image data.
    if (!pixels_wanted) out.data = {};
    return out;
}

// --- JPEG ---

struct JpegError {
    // Has to stay the first member: libjpeg hands back a pointer to the manager, and jpeg_fail
    // casts it to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect error_exit to return, so this formats the message and jumps to the
// setjmp in run_jpeg.
void jpeg_fail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Drops warnings and trace messages, so data that libjpeg merely warns about still decodes and
// nothing is printed.
void jpeg_quiet(j_common_ptr, int) {}

struct JpegHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool passthrough = false;
};

// Runs libjpeg over the bytes; on a decoding error it jumps back here, so
// this frame holds no object with a destructor. `out` is owned by the caller.
bool run_jpeg(std::span<const std::uint8_t> bytes, JpegHeader* header, Rgba* out, bool pixels_wanted,
              std::string* message) {
    jpeg_decompress_struct info;
    JpegError error;
    // The handlers and the jump target have to be in place before the first libjpeg call, since
    // creating the decompressor can fail too.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    error.manager.emit_message = jpeg_quiet;
    error.message[0] = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        *message = error.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Stored before the size check, so that decode_jpeg can name the size in its error.
    header->width = info.image_width;
    header->height = info.image_height;
    if (!check_size(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        *message = "too large";
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Marks grey and three-component files; CMYK and YCCK files are left out.
    header->passthrough = !cmyk && (info.num_components == 1 || info.num_components == 3);
    // libjpeg turns YCCK into CMYK but not CMYK into RGB, so four components are requested and
    // converted in the loop below.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // Proving the file sound needs every block decoded, not the full-size
    // picture: an eighth of the size reads all the same data, far faster.
    if (!pixels_wanted) {
        info.scale_num = 1;
        info.scale_denom = 8;
    }
    jpeg_start_decompress(&info);
    const std::size_t components = static_cast<std::size_t>(info.output_components);
    const bool inverted = cmyk && info.saw_Adobe_marker;
    // At an eighth of the scale output_width is not the picture's width: 1000 pixels come out as
    // 125. The real size is then taken from the header.
    out->width = pixels_wanted ? info.output_width : info.image_width;
    out->height = pixels_wanted ? info.output_height : info.image_height;
    out->data.resize(pixels_wanted ? static_cast<std::size_t>(out->width) * out->height * 4 : 0);
    // Holds one row of 16384 pixels with four components, so kMaxPictureSide must not be greater
    // than 16384.
    unsigned char row[16384 * 4];
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row};
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const std::size_t y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        if (!pixels_wanted) continue;
        std::uint8_t* dst = &out->data[y * out->width * 4];
        for (std::size_t x = 0; x < out->width; ++x) {
            const unsigned char* s = &row[x * components];
            if (cmyk) {
                // Adobe writes CMYK inverted; convert to RGB by the naive
                // complement, which is what viewers do without a profile.
                unsigned c = s[0], m = s[1], yy = s[2], k = s[3];
                // From here on 255 means no ink in either case. A stored C of 0 and K of 51 become
                // 255 and 204, and red is 255 * 204 / 255 = 204.
                if (!inverted) { c = 255 - c; m = 255 - m; yy = 255 - yy; k = 255 - k; }
                dst[x * 4 + 0] = static_cast<std::uint8_t>(c * k / 255);
                dst[x * 4 + 1] = static_cast<std::uint8_t>(m * k / 255);
                dst[x * 4 + 2] = static_cast<std::uint8_t>(yy * k / 255);
            } else {
                dst[x * 4 + 0] = s[0];
                dst[x * 4 + 1] = s[1];
                dst[x * 4 + 2] = s[2];
            }
            dst[x * 4 + 3] = 255;
        }
    }
    // Reads on to the end of the picture; an error here still goes through the jump above.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

Result<Rgba> decode_jpeg(std::span<const std::uint8_t> bytes, bool pixels_wanted, bool* passthrough) {
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) return fail(bad("not a JPEG file"));
    JpegHeader header;
    Rgba out;
    std::string message;
    if (!run_jpeg(bytes, &header, &out, pixels_wanted, &message)) {
        // Replaces the plain "too large" from run_jpeg with the message that gives the width and
        // height.
        TRY_VOID(check_size(header.width, header.height));
        return fail(bad("JPEG: " + message));
    }
    // Null when called from Picture::pixels, which has the answer stored already.
    if (passthrough) *passthrough = header.passthrough;
    return out;
}

// --- GIF ---

struct GifSource {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

int gif_read(GifFileType* gif, GifByteType* buffer, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    // At the end of the bytes this returns fewer than asked for, or 0, which giflib takes as a
    // read error.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), source->bytes.size() - source->at);
    std::memcpy(buffer, source->bytes.data() + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

Result<Rgba> decode_gif(std::span<const std::uint8_t> bytes, bool pixels_wanted) {
    if (bytes.size() < 6 || std::memcmp(bytes.data(), "GIF", 3) != 0) return fail(bad("not a GIF file"));
    // Declared before the handle, so that it outlives it: giflib keeps a pointer to it for the
    // read callback.
    GifSource source{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, gif_read, &error));
    if (!gif) return fail(bad(std::string("GIF: ") + GifErrorString(error)));
    auto gif_error = [&] {
        const char* text = GifErrorString(gif->Error);
        return bad(std::string("GIF: ") + (text ? text : "unreadable file"));
    };

    // Pixel indices are not negative, so -1 matches none until an extension names a transparent
    // index.
    int transparent = -1;
    // Walks the records up to the first image and returns from there, so later frames of an
    // animation are not read.
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return fail(gif_error());
        if (type == TERMINATE_RECORD_TYPE) return fail(bad("GIF: no image in the file"));
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return fail(gif_error());
            // block[0] is the length of the block, bit 0 of block[1] says that a transparent index
            // is given, and block[4] is that index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
                transparent = block[4];
            // The remaining sub-blocks have to be read before giflib can go on to the next record.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return fail(gif_error());
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return fail(gif_error());

        const GifImageDesc& desc = gif->Image;
        std::uint32_t width = gif->SWidth > 0 ? static_cast<std::uint32_t>(gif->SWidth) : 0;
        std::uint32_t height = gif->SHeight > 0 ? static_cast<std::uint32_t>(gif->SHeight) : 0;
        // Without a usable screen size the picture takes the size of its first frame.
        if (width == 0 || height == 0) {
            width = static_cast<std::uint32_t>(std::max(desc.Width, 0));
            height = static_cast<std::uint32_t>(std::max(desc.Height, 0));
        }
        // Both sizes need the check: the screen sets the size of the output, the frame that of the
        // line buffer and the row list.
        TRY_VOID(check_size(width, height));
        TRY_VOID(check_size(static_cast<std::uint64_t>(std::max(desc.Width, 0)),
                            static_cast<std::uint64_t>(std::max(desc.Height, 0))));
        // A frame's own colour table takes precedence over the one shared by the file.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map) return fail(bad("GIF: no colour table"));

        Rgba out;
        out.width = width;
        out.height = height;
        out.has_alpha = true;
        // Zero is fully transparent, so whatever the frame does not cover stays that way.
        out.data.assign(static_cast<std::size_t>(width) * height * 4, 0);
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        // Rows in the order they are stored: four passes when interlaced.
        std::vector<int> order;
        if (desc.Interlace) {
            // With ten rows the passes store 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
            const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = starts[pass]; y < desc.Height; y += steps[pass]) order.push_back(y);
        } else {
            for (int y = 0; y < desc.Height; ++y) order.push_back(y);
        }
        for (int y : order) {
            // The row is read even if it falls outside the screen, because the compressed rows can
            // only be decoded in sequence.
            if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return fail(gif_error());
            const long py = static_cast<long>(desc.Top) + y;
            if (py < 0 || py >= static_cast<long>(height)) continue;
            for (int x = 0; x < desc.Width; ++x) {
                const long px = static_cast<long>(desc.Left) + x;
                // Clips the frame to the screen: at Left 8, a frame 4 wide on a screen 10 wide
                // keeps its first two columns.
                if (px < 0 || px >= static_cast<long>(width)) continue;
                const int index = line[static_cast<std::size_t>(x)];
                // A pixel with the transparent index, or one beyond the colour table, is left as
                // the transparent background.
                if (index == transparent || index >= map->ColorCount) continue;
                std::uint8_t* d = &out.data[(static_cast<std::size_t>(py) * width + px) * 4];
                d[0] = map->Colors[index].Red;
                d[1] = map->Colors[index].Green;
                d[2] = map->Colors[index].Blue;
                d[3] = 255;
            }
        }
        if (!pixels_wanted) out.data = {};
        return out;
    }
}

// --- WebP ---

Result<Rgba> decode_webp(std::span<const std::uint8_t> bytes, bool pixels_wanted) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return fail(bad("not a WebP file"));
    TRY_VOID(check_size(static_cast<std::uint64_t>(std::max(features.width, 0)),
                        static_cast<std::uint64_t>(std::max(features.height, 0))));
    Rgba out;
    out.width = static_cast<std::uint32_t>(features.width);
    out.height = static_cast<std::uint32_t>(features.height);
    // An animation counts as having alpha whatever its header says.
    out.has_alpha = features.has_alpha || features.has_animation;
    out.data.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    if (features.has_animation) {
        WebPData data{bytes.data(), bytes.size()};
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        options.color_mode = MODE_RGBA;
        WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
        if (!decoder) return fail(bad("WebP: unreadable animation"));
        WebPAnimInfo info;
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        // The canvas has to match the size from the header, because the copy below takes
        // out.data.size() bytes from a frame of canvas size.
        const bool ok = WebPAnimDecoderGetInfo(decoder, &info) &&
                        info.canvas_width == out.width && info.canvas_height == out.height &&
                        WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame;
        // The frame belongs to the decoder, so it is copied before the decoder is deleted.
        if (ok) std::memcpy(out.data.data(), frame, out.data.size());
        WebPAnimDecoderDelete(decoder);
        if (!ok) return fail(bad("WebP: unreadable first frame"));
    } else if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.data.data(), out.data.size(),
                                   static_cast<int>(out.width * 4))) {
        return fail(bad("WebP: unreadable image"));
    }
    if (!pixels_wanted) out.data = {};
    return out;
}

// Only the JPEG decoder writes passthrough; for the other formats it keeps the value the caller
// gave it.
Result<Rgba> decode_rgba(Picture::Format format, std::span<const std::uint8_t> bytes,
                         bool pixels_wanted, bool* passthrough) {
    switch (format) {
    case Picture::Format::Png: return decode_png(bytes, pixels_wanted);
    case Picture::Format::Jpeg: return decode_jpeg(bytes, pixels_wanted, passthrough);
    case Picture::Format::Gif: return decode_gif(bytes, pixels_wanted);
    case Picture::Format::Webp: return decode_webp(bytes, pixels_wanted);
    }
    return fail(bad("unknown picture format"));
}

}  // namespace

namespace {

// The caller checks that the bytes are there; size is at most 4, to fit the result. The bytes 0x01
// 0x2C give 300.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[at + i];
    return value;
}

// The first frame header's size, walking the markers from the start of
// the file; {0, 0} when there is none before the bytes end.
std::pair<std::uint32_t, std::uint32_t> jpeg_frame_size(std::span<const std::uint8_t> bytes) {
    // Skips the two-byte start marker, which the caller has checked.
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return {0, 0};
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) return {0, 0};  // the end of the picture
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        // C4, C8 and CC lie in the range of the frame headers but are not frame headers.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > bytes.size()) return {0, 0};
            // After the marker come two bytes of length and one of precision, then the height at 5
            // and the width at 7.
            return {big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2)};
        }
        // The length counts its own two bytes but not the marker, so a length of 16 moves on by
        // 18. Even a length of 0 moves on by 2, so the walk ends.
        at += 2 + big_endian(bytes, at + 2, 2);
    }
    return {0, 0};
}

}  // namespace

// Gives the picture's area from its header alone, without decoding and without applying the size
// limits. Unrecognised bytes give 0. Two 32-bit sides cannot overflow the 64-bit product.
std::uint64_t declared_pixels(std::span<const std::uint8_t> bytes) {
    auto area = [](std::uint64_t width, std::uint64_t height) { return width * height; };
    if (bytes.size() >= 24 && png_sig_cmp(bytes.data(), 0, 8) == 0 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0)
        return area(big_endian(bytes, 16, 4), big_endian(bytes, 20, 4));
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        const auto [width, height] = jpeg_frame_size(bytes);
        return area(width, height);
    }
    if (bytes.size() >= 10 && std::memcmp(bytes.data(), "GIF", 3) == 0) {
        const std::uint64_t screen = area(bytes[6] | bytes[7] << 8, bytes[8] | bytes[9] << 8);
        // With an empty screen decode_gif uses the first frame's size, which is not in these
        // bytes, so the largest area check_size accepts stands in for it.
        return screen == 0 ? kMaxPicturePixels : screen;
    }
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) == VP8_STATUS_OK)
        return area(static_cast<std::uint64_t>(std::max(features.width, 0)),
                    static_cast<std::uint64_t>(std::max(features.height, 0)));
    return 0;
}

Picture::Picture(Format format, std::uint32_t width, std::uint32_t height,
                 std::vector<std::uint8_t> bytes, bool jpeg_passthrough)
    : format_(format), width_(width), height_(height), bytes_(std::move(bytes)),
      jpeg_passthrough_(jpeg_passthrough), id_(next_picture_id.fetch_add(1)) {}

Result<std::shared_ptr<const Picture>> Picture::decode_as(Format format,
                                                         std::span<const std::uint8_t> bytes) {
    bool passthrough = false;
    // Decoding the whole file proves it sound; the pixels are not kept.
    Rgba rgba = TRY(decode_rgba(format, bytes, false, &passthrough));
    // Copies the encoded bytes, so the picture does not depend on the caller's buffer.
    return std::make_shared<const Picture>(format, rgba.width, rgba.height,
                                           std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                           format == Format::Jpeg && passthrough);
}

Result<std::shared_ptr<const Picture>> Picture::decode(std::span<const std::uint8_t> bytes) {
    // Each decoder first tests for its own format, so the wrong ones fail early. Their errors are
    // dropped, and a damaged file of a known format ends in the general message too.
    for (Format format : {Format::Png, Format::Jpeg, Format::Gif, Format::Webp}) {
        auto picture = decode_as(format, bytes);
        if (picture) return picture;
    }
    return fail(bad("not a PNG, JPEG, GIF or WebP picture"));
}

// Nothing is cached, so a caller that needs the pixels repeatedly should hold on to the result.
Result<Pixels> Picture::pixels() const {
    if (file_) {
        const std::vector<std::uint8_t> bytes = TRY(encoded());
        return to_cairo(TRY(decode_rgba(format_, bytes, true, nullptr)));
    }
    Rgba rgba = TRY(decode_rgba(format_, bytes_, true, nullptr));
    return to_cairo(rgba);
}

Result<std::vector<std::uint8_t>> Picture::encoded() const {
    if (file_) return file_->read(offset_, size_);
    return bytes_;
}

// Makes a copy of the picture whose encoded bytes are in the file instead of in memory. The source
// may itself be in a file, since encoded reads from either place.
Result<std::shared_ptr<const Picture>> Picture::kept_in(const Picture& picture, std::shared_ptr<PictureFile> file) {
    const std::vector<std::uint8_t> bytes = TRY(picture.encoded());
    auto kept = std::make_shared<Picture>(picture.format_, picture.width_, picture.height_, std::vector<std::uint8_t>{},
                                          picture.jpeg_passthrough_);
    // Replaces the new id from the constructor, so both copies go by the same id.
    kept->id_ = picture.id_;
    kept->offset_ = TRY(file->append(bytes));
    kept->size_ = bytes.size();
    // A set file_ makes encoded and pixels read from the file, so it follows the append that
    // supplies the offset.
    kept->file_ = std::move(file);
    return std::shared_ptr<const Picture>(std::move(kept));
}

Result<std::shared_ptr<PictureFile>> PictureFile::create(const std::filesystem::path& folder) {
    files::Descriptor fd = TRY(files::create_unnamed_file(folder, ".quorvance-pictures"));
    return std::shared_ptr<PictureFile>(new PictureFile(std::move(fd)));
}

Result<std::uint64_t> PictureFile::append(std::span<const std::uint8_t> bytes) {
    // A failed write leaves its place unused; nothing ever reads it.
    const std::uint64_t start = end_.fetch_add(bytes.size(), std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite may write less than asked for, so the loop goes on from done. It takes its own
        // offset and leaves the shared file position alone.
        const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error::from_errno(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return start;
}

Result<std::vector<std::uint8_t>> PictureFile::read(std::uint64_t offset, std::size_t size) const {
    std::vector<std::uint8_t> bytes(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_.get(), bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(error::from_errno(errno));
        // 0 means the end of the file; without this test the loop would not end.
        if (n == 0) return fail(error::Error::io("picture file ends early"));
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace pdf
