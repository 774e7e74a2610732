/*
 * Checks picture decoding, the shared picture file, the header-only pixel count and the
 * large-decode gate, on small one-coloured pictures that the fixtures build in memory. A decoded
 * pixel is turned back into plain r, g, b, a by `pixel` and compared with the colour that went in.
 * Damaged and oversized inputs are made from good ones, by patching or cutting bytes at known
 * places in their headers. The tests share no state; two of them start threads and join them
 * before the last checks.
 */
#include "export/pdf/picture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "fixtures/pdf_pictures.h"

namespace pdf {
namespace {

using testing::gif_bytes;
using testing::jpeg_bytes;
using testing::png_bytes;
using testing::webp_bytes;

// The colour of pixel (x, y), unpremultiplied, as r, g, b, a.
std::array<int, 4> pixel(const Pixels& p, std::uint32_t x, std::uint32_t y) {
    // The four bytes are copied into an integer rather than picked one by one, because the layout
    // is native-endian: alpha is the top byte of the value on any machine.
    std::uint32_t v;
    std::memcpy(&v, &p.data[y * p.stride + x * 4], 4);
    int a = v >> 24;
    // Undoes the premultiplication, rounding to nearest. At alpha 255 it gives c back exactly,
    // which lets the lossless formats be compared with tolerance 0; at alpha 128 a stored 100
    // gives (25500 + 64) / 128 = 199. Alpha 0 holds no colour, and would divide by zero.
    auto un = [&](int c) { return a == 0 ? 0 : (c * 255 + a / 2) / a; };
    return {un(v >> 16 & 255), un(v >> 8 & 255), un(v & 255), a};
}

void expect_near(std::array<int, 4> got, std::array<int, 4> want, int tolerance) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
}

TEST(Picture, DecodesEachFormatKeepingBytesAndSize) {
    const std::uint8_t rgb[] = {200, 40, 30};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Picture::Format format;
        int tolerance;
    };
    // JPEG is lossy, so its colour may be off by a few steps; the others must match exactly.
    const Case cases[] = {
        {"png", png_bytes(7, 5, 200, 40, 30), Picture::Format::Png, 0},
        {"jpeg", jpeg_bytes(7, 5, 3, rgb), Picture::Format::Jpeg, 6},
        {"gif", gif_bytes(7, 5, 200, 40, 30), Picture::Format::Gif, 0},
        {"webp", webp_bytes(7, 5, 200, 40, 30), Picture::Format::Webp, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = Picture::decode(c.bytes);
        ASSERT_TRUE(picture) << picture.error();
        EXPECT_EQ((*picture)->format(), c.format);
        EXPECT_EQ((*picture)->width(), 7u);
        EXPECT_EQ((*picture)->height(), 5u);
        EXPECT_EQ((*picture)->bytes(), c.bytes);
        EXPECT_EQ((*picture)->jpeg_passthrough(), c.format == Picture::Format::Jpeg);
        auto pixels = (*picture)->pixels();
        ASSERT_TRUE(pixels) << pixels.error();
        // Pixel (6, 4) is the last of a 7 by 5 picture, so a wrong stride or swapped sides would
        // show here.
        expect_near(pixel(*pixels, 6, 4), {200, 40, 30, 255}, c.tolerance);
    }
}

TEST(Picture, JpegVariants) {
    const std::uint8_t grey[] = {128};
    // One component: the grey value has to come out in all three colour channels.
    auto g = Picture::decode(jpeg_bytes(4, 4, 1, grey));
    ASSERT_TRUE(g);
    EXPECT_TRUE((*g)->jpeg_passthrough());
    expect_near(pixel(*(*g)->pixels(), 1, 1), {128, 128, 128, 255}, 3);

    // CMYK becomes RGB and is never passed through (it would not be sRGB).
    const std::uint8_t cmyk[] = {0, 255, 255, 0};  // pure red ink
    auto c = Picture::decode(jpeg_bytes(4, 4, 4, cmyk));
    ASSERT_TRUE(c) << c.error();
    EXPECT_FALSE((*c)->jpeg_passthrough());
    expect_near(pixel(*(*c)->pixels(), 2, 2), {255, 0, 0, 255}, 4);
}

TEST(Picture, TransparentPngKeepsItsAlpha) {
    auto p = Picture::decode(png_bytes(2, 2, 10, 20, 30, 0));
    ASSERT_TRUE(p);
    auto pixels = (*p)->pixels();
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(pixels->has_alpha);
    // Only the alpha is compared: at alpha 0 premultiplied pixels keep nothing of the colour 10,
    // 20, 30.
    EXPECT_EQ(pixel(*pixels, 0, 0)[3], 0);
}

// Declared sizes are checked before anything is allocated for the pixels.
TEST(Picture, RejectsHugeDeclaredSizesAndBrokenFiles) {
    const std::uint8_t rgb[] = {1, 2, 3};
    std::vector<std::uint8_t> jpeg = jpeg_bytes(8, 8, 3, rgb);
    // The frame header (SOF0) holds height and width after its marker.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // JPEG stores these numbers high byte first: 0xEA60 is 60000. Both sides are then over
            // kMaxPictureSide and the area over kMaxPicturePixels, while the data still describes
            // 8 by 8.
            jpeg[i + 5] = 0xEA, jpeg[i + 6] = 0x60;  // height 60000
            jpeg[i + 7] = 0xEA, jpeg[i + 8] = 0x60;  // width 60000
            break;
        }
    std::vector<std::uint8_t> gif = gif_bytes(8, 8, 1, 2, 3);
    // GIF stores its numbers low byte first, so the same 60000 is written 0x60, 0xEA; width and
    // height follow the six-byte signature.
    gif[6] = 0x60, gif[7] = 0xEA, gif[8] = 0x60, gif[9] = 0xEA;  // screen 60000 by 60000

    for (const auto& bytes : {jpeg, gif}) {
        auto p = Picture::decode(bytes);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().kind(), error::Kind::Format);
    }
    // Naming the format keeps the other decoders out, so the text checked is what the JPEG path
    // reports.
    auto too_large = Picture::decode_as(Picture::Format::Jpeg, jpeg);
    ASSERT_FALSE(too_large);
    EXPECT_NE(too_large.error().text().find("too large"), std::string::npos);

    std::vector<std::uint8_t> png = png_bytes(8, 8, 1, 2, 3);
    // Half a PNG still begins with the right signature, so it is recognised and has to fail later,
    // on its missing data.
    png.resize(png.size() / 2);
    const std::string text = "not a picture at all";
    const std::vector<std::uint8_t> garbage(text.begin(), text.end());
    for (const auto& bytes : {png, garbage, std::vector<std::uint8_t>{}}) EXPECT_FALSE(Picture::decode(bytes));
}

TEST(Picture, EachPictureHasItsOwnId) {
    auto bytes = png_bytes(1, 1, 0, 0, 0);
    // The same bytes decoded twice give two ids: an id stands for one decoded picture, not for its
    // contents.
    EXPECT_NE((*Picture::decode(bytes))->id(), (*Picture::decode(bytes))->id());
}

// A picture moved into a picture file is the same picture: same id, size
// and kind, the same bytes and pixels when read back, none in memory; two
// pictures share one file without mixing their bytes.
TEST(Picture, KeptInAFileReadsBackTheSame) {
    // Both pictures go into this one file, so the second starts past the first and is read back
    // right only if its own offset is used.
    auto file = PictureFile::create(std::filesystem::temp_directory_path());
    ASSERT_TRUE(file) << file.error();
    const std::uint8_t colour[] = {10, 200, 30};
    const std::vector<std::uint8_t> jpeg = jpeg_bytes(8, 6, 3, colour);
    const std::vector<std::uint8_t> png = png_bytes(5, 7, 90, 20, 250);
    for (const auto& bytes : {jpeg, png}) {
        auto original = Picture::decode(bytes);
        ASSERT_TRUE(original) << original.error();
        auto kept = Picture::kept_in(**original, *file);
        ASSERT_TRUE(kept) << kept.error();
        const Picture& p = **kept;
        EXPECT_EQ(p.id(), (*original)->id());
        EXPECT_EQ(p.format(), (*original)->format());
        EXPECT_EQ(p.width(), (*original)->width());
        EXPECT_EQ(p.height(), (*original)->height());
        EXPECT_EQ(p.jpeg_passthrough(), (*original)->jpeg_passthrough());
        EXPECT_TRUE(p.bytes().empty());
        EXPECT_EQ(p.encoded().value(), bytes);
        // Both sides decode the same encoded bytes, so even the lossy JPEG must give identical
        // pixels.
        EXPECT_EQ(p.pixels().value().data, (*original)->pixels().value().data);
    }
}

// Pictures appended from several threads at once each get a place of their
// own and read back whole.
TEST(Picture, APictureFileTakesAppendsFromSeveralThreads) {
    auto file = PictureFile::create(std::filesystem::temp_directory_path());
    ASSERT_TRUE(file) << file.error();
    constexpr int kThreads = 6;
    constexpr int kEach = 40;
    // One list for each thread, all made before the threads start, so every thread writes to its
    // own element and no lock is needed.
    std::vector<std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>> written(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The fill byte t * 40 + i runs from 0 to 239, so all 240 pieces differ in content;
            // the sizes run from 100 to 100 + 185 + 429 = 714 bytes.
            for (int i = 0; i < kEach; ++i) {
                // Sizes that differ, so that overlapping places would show.
                std::vector<std::uint8_t> bytes(100 + static_cast<std::size_t>(t * 37 + i * 11),
                                                static_cast<std::uint8_t>(t * kEach + i));
                auto at = (*file)->append(bytes);
                // In a thread's function a failed ASSERT ends this thread's work only; the other
                // threads go on.
                ASSERT_TRUE(at) << at.error();
                written[t].emplace_back(*at, std::move(bytes));
            }
        });
    // Reading starts after every append has finished, so the lists are complete and no longer
    // being written.
    for (std::thread& thread : threads) thread.join();
    for (const auto& pieces : written)
        for (const auto& [at, bytes] : pieces) EXPECT_EQ((*file)->read(at, bytes.size()).value(), bytes) << at;
}

TEST(Picture, DeclaredPixelsComeFromTheHeaderAlone) {
    const std::uint8_t rgb[] = {1, 2, 3};
    const std::uint8_t grey[] = {9};
    std::vector<std::uint8_t> huge_jpeg = jpeg_bytes(8, 8, 3, rgb);
    for (std::size_t i = 0; i + 8 < huge_jpeg.size(); ++i)
        if (huge_jpeg[i] == 0xFF && huge_jpeg[i + 1] == 0xC0) {
            // 60000 by 4000 is 240,000,000 pixels, above kMaxPicturePixels: the declared number
            // must come back as it is, not capped or refused.
            huge_jpeg[i + 5] = 0xEA, huge_jpeg[i + 6] = 0x60;  // height 60000
            huge_jpeg[i + 7] = 0x0F, huge_jpeg[i + 8] = 0xA0;  // width 4000
            break;
        }
    const std::vector<std::uint8_t> jpeg = jpeg_bytes(7, 5, 3, rgb);
    std::vector<std::uint8_t> cut_jpeg(jpeg.begin(), jpeg.begin() + 20);  // before its frame header
    std::vector<std::uint8_t> screenless_gif = gif_bytes(7, 5, 1, 2, 3);
    screenless_gif[6] = screenless_gif[7] = screenless_gif[8] = screenless_gif[9] = 0;
    std::vector<std::uint8_t> cut_png = png_bytes(7, 5, 1, 2, 3);
    // Twenty bytes hold the signature (8), the chunk's length and type (8) and the width (4), but
    // not the height.
    cut_png.resize(20);
    const std::string text = "not a picture at all";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t pixels;
    };
    const Case cases[] = {
        {"png", png_bytes(7, 5, 1, 2, 3), 35},
        {"jpeg", jpeg, 35},
        {"grey jpeg", jpeg_bytes(3, 11, 1, grey), 33},
        {"gif", gif_bytes(7, 5, 1, 2, 3), 35},
        {"webp", webp_bytes(7, 5, 1, 2, 3), 35},
        {"jpeg declaring 4000 by 60000", huge_jpeg, 240'000'000},
        {"gif whose screen has no size", screenless_gif, kMaxPicturePixels},
        {"jpeg cut before its frame", cut_jpeg, 0},
        {"png cut in its header", cut_png, 0},
        {"text", {text.begin(), text.end()}, 0},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(declared_pixels(c.bytes), c.pixels) << c.name;
}

TEST(Picture, TheLargeDecodeGateLetsOneLargePictureThroughAtATime) {
    LargeDecodeGate gate;
    // Exactly kLargePicturePixels still counts as small; one pixel more takes the lock.
    EXPECT_FALSE(gate.enter(kLargePicturePixels).owns_lock());
    std::unique_lock held = gate.enter(kLargePicturePixels + 1);
    EXPECT_TRUE(held.owns_lock());
    // Small pictures pass while a large one is decoded; another large one
    // waits for it.
    EXPECT_FALSE(gate.enter(1000).owns_lock());
    // Atomic because this thread reads it while the second may be writing it.
    std::atomic<bool> second_entered = false;
    std::thread second([&] {
        std::unique_lock lock = gate.enter(48'000'000);
        second_entered = true;
    });
    // Gives the second thread time to get through a gate that fails to hold it. A thread that
    // starts late can't make the test fail, since the flag is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second_entered.load());
    // This must come before the join: the second thread waits for this lock, and joining first
    // would hang.
    held.unlock();
    second.join();
    EXPECT_TRUE(second_entered.load());
}

}  // namespace
}  // namespace pdf
