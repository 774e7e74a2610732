#include "export/pdf/drawable_text.h"

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

namespace pdf {
namespace {

using namespace std::string_literals;

// The code point's UTF-8 bytes, also for surrogates (which are not UTF-8).
std::string encoded(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Whether the PDF writer draws the text as one glyph's source text without
// putting its drawing context into an error state.
class Writer {
public:
    Writer()
        : surface_(cairo_pdf_surface_create_for_stream([](void*, const unsigned char*, unsigned) {
                       return CAIRO_STATUS_SUCCESS;
                   }, nullptr, 100, 100),
                   cairo_surface_destroy),
          cr_(cairo_create(surface_.get()), cairo_destroy) {}

    bool accepts(const std::string& text) {
        const cairo_glyph_t glyph{1, 10, 10};
        const cairo_text_cluster_t cluster{static_cast<int>(text.size()), 1};
        cairo_show_text_glyphs(cr_.get(), text.data(), static_cast<int>(text.size()), &glyph, 1, &cluster, 1,
                               static_cast<cairo_text_cluster_flags_t>(0));
        if (cairo_status(cr_.get()) == CAIRO_STATUS_SUCCESS) return true;
        cr_.reset(cairo_create(surface_.get()));
        return false;
    }

private:
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface_;
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr_;
};

// Every code point, surrogates included: what the writer takes comes back
// unchanged, and what it refuses becomes a replacement it takes.
TEST(DrawableText, EveryCodePointEitherPassesOrBecomesAReplacementTheWriterTakes) {
    Writer writer;
    std::vector<char32_t> refused;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        const std::string text = "a" + encoded(c) + "b";
        const std::string drawable = drawable_text(text);
        if (writer.accepts(text)) {
            ASSERT_EQ(drawable, text) << std::hex << static_cast<std::uint32_t>(c);
            ASSERT_TRUE(is_drawable(text)) << std::hex << static_cast<std::uint32_t>(c);
            continue;
        }
        refused.push_back(c);
        ASSERT_FALSE(is_drawable(text)) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_TRUE(writer.accepts(drawable)) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_TRUE(drawable.starts_with("a\uFFFD") && drawable.ends_with("\uFFFDb") || drawable == "a\uFFFDb")
            << std::hex << static_cast<std::uint32_t>(c);
    }
    // The surrogates, U+FDD0 to U+FDEF and the last two of each of the 17 planes.
    EXPECT_EQ(refused.size(), 2048u + 32u + 2u * 17u);
}

// Byte sequences that are not UTF-8: each maximal subpart becomes one
// replacement, and the rest is kept.
TEST(DrawableText, InvalidSequencesBecomeOneReplacementEach) {
    const struct {
        std::string text;
        std::string drawable;
    } cases[] = {
        {"plain text", "plain text"},
        {"NUL \0 stays"s, "NUL \0 stays"s},
        {"lone \x80 continuation", "lone \uFFFD continuation"},
        {"overlong \xC0\xAF slash", "overlong \uFFFD\uFFFD slash"},
        {"cut \xE2\x82", "cut \uFFFD"},
        {"surrogate \xED\xA0\x80", "surrogate \uFFFD\uFFFD\uFFFD"},
        {"beyond \xF4\x90\x80\x80", "beyond \uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xFF\xFE", "\uFFFD\uFFFD"},
        {"ends \xEF\xBF\xBF", "ends \uFFFD"},
        {"\xF4\x8F\xBF\xBE first", "\uFFFD first"},
        {"kept \xEF\xBF\xBD \xEF\xB7\x8F \xEF\xB7\xB0", "kept \xEF\xBF\xBD \xEF\xB7\x8F \xEF\xB7\xB0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drawable_text(c.text), c.drawable) << c.text;
        EXPECT_EQ(is_drawable(c.text), c.text == c.drawable) << c.text;
    }
}

}  // namespace
}  // namespace pdf
