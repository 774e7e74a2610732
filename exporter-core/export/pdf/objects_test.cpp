#include "export/pdf/objects.h"

#include <gtest/gtest.h>

namespace pdf {
namespace {

// Document information text goes out as ASCII or UTF-16BE and comes back
// as UTF-8 from any of the encodings PDF allows.
TEST(TextString, EncodesAndDecodes) {
    EXPECT_EQ(text_string("Messages with Ann").bytes, "Messages with Ann");
    const std::string wide = text_string("é😀").bytes;
    EXPECT_EQ(wide, std::string("\xFE\xFF\x00\xE9\xD8\x3D\xDE\x00", 8));
    EXPECT_EQ(text_string_utf8(wide), "é😀");
    EXPECT_EQ(text_string_utf8(text_string("bad \xFF byte").bytes), "bad \uFFFD byte");

    struct Case {
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"\x84 \xA0 \x18 \xE9", "— € ˘ é"},                    // PDFDocEncoding
        {"\xEF\xBB\xBFplain UTF-8 é", "plain UTF-8 é"},        // with its byte order mark
        {std::string("\xFE\xFF\x00\x41\x00", 5), "A\uFFFD"},   // an odd byte left over
        {std::string("\xFE\xFF\xD8\x3D\x00\x41", 6), "\uFFFDA"},  // a lone surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(text_string_utf8(c.bytes), c.utf8) << c.utf8;
}

}  // namespace
}  // namespace pdf
