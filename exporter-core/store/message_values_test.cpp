// Pure conversions of the Messages reader: times, archived text, text
// cleaning, contact keys and reaction targets.
#include <gtest/gtest.h>

#include <limits>

#include "fixtures/sms_fixture.h"
#include "store/contacts.h"
#include "store/message_text.h"
#include "store/messages_time.h"
#include "store/reactions.h"

namespace {

using fixtures::Bytes;
using fixtures::LengthForm;
using fixtures::typedstream;

// 2001-01-01T00:00:00Z in Unix milliseconds, the zero point of Apple timestamps; the expected
// values below are offsets from it.
constexpr std::int64_t epoch = 978307200000;

// The size of a value alone decides its unit, so the cases sit on both sides of 10^12: that value
// is multiplied by 1000 to get milliseconds, while the next one up is divided by 10^6, giving
// 1000000. Zero and negative input count as no date.
TEST(Times, ToUnixMsDecidesTheUnitPerValue) {
    struct Case {
        std::optional<std::int64_t> in, out;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {0, std::nullopt},
        {-5, std::nullopt},
        {1, epoch + 1000},
        {1000000000000, epoch + 1000000000000000},        // 10^12 still seconds
        {1000000000001, epoch + 1000000},                 // 10^12 + 1 is nanoseconds
        {700000000, epoch + 700000000000},                // seconds, 2023
        {700000000123456789, epoch + 700000000123},       // nanoseconds, 2023, truncated
    };
    // A missing input is printed as -999 in a failure message.
    for (const auto& c : cases)
        EXPECT_EQ(messages::to_unix_ms(c.in), c.out) << c.in.value_or(-999);
    // 2023-03-14T12:00:00Z
    EXPECT_EQ(messages::to_unix_ms(700488000000000000), 1678795200000);
}

// The conversion subtracts the epoch and multiplies by 10^6, so the inputs here are picked to
// overflow at one of those two steps.
TEST(Times, ToAppleNsSaturates) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(messages::to_apple_ns(epoch), 0);
    EXPECT_EQ(messages::to_apple_ns(1678795200000), 700488000000000000);
    // About 9.2 * 10^15 ms still subtracts without trouble; only the product leaves the 64-bit
    // range, so the result sticks at the limit on its own side.
    EXPECT_EQ(messages::to_apple_ns(max / 1000), max);
    EXPECT_EQ(messages::to_apple_ns(min / 1000), min);
    EXPECT_EQ(messages::to_apple_ns(min), max);  // the subtraction wraps to a positive difference
}

std::optional<std::string> decode(const Bytes& bytes) { return messages::decode_attributed_body(bytes); }

// The length is stored in the tag byte itself, in two bytes or in four, and each form must give
// back the same string. It counts bytes, not characters: the last sample has 6 characters in 10
// bytes.
TEST(AttributedBody, ReadsEveryLengthForm) {
    EXPECT_EQ(decode(typedstream("Hello", LengthForm::Byte)), "Hello");
    // 300 is above 127, the largest length the tag byte can hold by itself.
    std::string long_text(300, 'x');
    Bytes u16 = typedstream(long_text, LengthForm::U16);
    EXPECT_EQ(decode(u16), long_text);
    const Bytes marker = {0x2B, 0x81, 0x2C, 0x01};  // '+', then 300 as u16 little-endian
    // Confirms that the fixture really wrote the two-byte form; otherwise the decode above could
    // pass without exercising it.
    EXPECT_NE(std::search(u16.begin(), u16.end(), marker.begin(), marker.end()), u16.end());
    EXPECT_EQ(decode(typedstream("four-byte length", LengthForm::I32)), "four-byte length");
    EXPECT_EQ(decode(typedstream("\xF0\x9F\x98\x82 caf\xC3\xA9")), "\xF0\x9F\x98\x82 caf\xC3\xA9");
}

// Each archive breaks one rule of the decoder and must come back absent, not as a partial string.
// Most are copies of one good archive with a single byte changed near the marker.
TEST(AttributedBody, RejectsMalformedArchives) {
    Bytes good = typedstream("Hello");
    // The search starts 40 bytes in, so an earlier 0x2B is not taken for the marker; plus + 1 is
    // then the tag and the length or text follows.
    auto plus = std::find(good.begin() + 40, good.end(), 0x2B) - good.begin();

    Bytes bad_header = good;
    bad_header[2] = 'S';
    Bytes bad_length = good;
    bad_length[plus + 1] = 0x90;
    // 0x80 is the first value past the direct lengths 0 to 0x7F and is not one of the two wide
    // tags either.
    Bytes length_0x80 = good;
    length_0x80[plus + 1] = 0x80;
    Bytes too_long = good;
    too_long[plus + 1] = 0x7F;  // runs past the end
    // The offset found in the "Hello" archive is reused here, which relies on both archives having
    // their marker at the same place.
    Bytes negative = typedstream("abc", LengthForm::I32);
    negative[plus + 5] = 0x80;  // the high byte of the 32-bit length
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape. The byte 0xFF never occurs in UTF-8.
    Bytes invalid_utf8 = typedstream("a\xFF" "b");
    // The copy ends after the first length byte, so the two-byte form lacks its second one.
    Bytes truncated_u16(good.begin(), good.begin() + plus + 3);
    truncated_u16[plus + 1] = 0x81;

    // A bare header of 13 bytes and the class name, 21 bytes in all, with nothing after the name
    // to search.
    Bytes name_at_end = {0x04, 0x0B};
    for (char c : std::string_view("streamtypedNSString"))
        name_at_end.push_back(static_cast<std::uint8_t>(c));
    Bytes plus_too_far = name_at_end;  // the '+' lies 16 bytes after the class name
    plus_too_far.insert(plus_too_far.end(), 16, 0x00);
    plus_too_far.insert(plus_too_far.end(), {0x2B, 0x01, 'x'});
    // With 15 filler bytes the marker is at 36, the last position searched; with 16 it is at 37,
    // just outside. This pair pins the limit from both sides.
    Bytes plus_in_reach = name_at_end;
    plus_in_reach.insert(plus_in_reach.end(), 15, 0x00);
    plus_in_reach.insert(plus_in_reach.end(), {0x2B, 0x01, 'x'});

    // Twelve bytes is one short of the header, so that case must be refused before the header is
    // compared.
    for (const Bytes& bytes : {Bytes{}, Bytes(good.begin(), good.begin() + 12), bad_header, bad_length, length_0x80,
                               too_long, negative, invalid_utf8, truncated_u16, name_at_end, plus_too_far})
        EXPECT_EQ(decode(bytes), std::nullopt);
    EXPECT_EQ(decode(plus_in_reach), "x");
}

// Covers the choice of source and the cleaning together. White space inside the text, such as the
// newline between b and c, must survive; only the ends are trimmed.
TEST(MessageText, PrefersTextThenCleansPlaceholdersAndUnicodeWhiteSpace) {
    auto body = std::optional<Bytes>(typedstream("From body"));
    struct Case {
        std::optional<std::string> text;
        std::optional<Bytes> body;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {std::nullopt, body, "From body"},
        {"", body, "From body"},
        {"  Hello \xEF\xBF\xBC", std::nullopt, "Hello"},
        {"\xEF\xBF\xBC", body, std::nullopt},  // a non-empty text wins even when it cleans to nothing
        {std::nullopt, std::nullopt, std::nullopt},
        {"\xC2\xA0\xE3\x80\x80wide\xC2\x85\n", std::nullopt, "wide"},  // NBSP, ideographic space, NEL
        {"\x1F" "kept\xE2\x80\x8B", std::nullopt, "\x1F" "kept\xE2\x80\x8B"},  // U+001F, U+200B are not white space
        {"a\xEF\xBF\xBC b\n c", std::nullopt, "a b\n c"},
        {" \t ", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messages::message_text(c.text, c.body), c.out) << c.text.value_or("<null>");
}

// Phone numbers are keyed by their last ten digits, so +44 20 7946 0958 drops the 44 and matches
// however the prefix is written. Three digits give no key and four do. Input with an @ is trimmed
// and lower-cased instead, beyond ASCII too.
TEST(ContactKeys, NormaliseNumbersAndAddresses) {
    struct Case {
        std::string in;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"+1 (555) 123-4567", "5551234567"},
        {"555.123.4567", "5551234567"},
        {"+44 20 7946 0958", "2079460958"},
        {"12345678901234", "5678901234"},
        {"911", std::nullopt},
        {"1234", "1234"},
        {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5", std::nullopt},  // Arabic-Indic digits are not ASCII digits
        {" John.Doe@Example.COM ", "john.doe@example.com"},
        {"\xC2\xA0\xC3\x84RGER@EXAMPLE.DE\xE3\x80\x80", "\xC3\xA4rger@example.de"},
        {"\xC4\xB0nci@x.tr", "i\xCC\x87nci@x.tr"},  // full lower-casing: U+0130 becomes i + U+0307
        {" @ ", "@"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contacts::key(c.in), c.key) << c.in;
}

TEST(Reactions, EmojiTableAndTargets) {
    EXPECT_EQ(messages::reaction_emoji(2000, std::nullopt), "\u2764\uFE0F");
    EXPECT_EQ(messages::reaction_emoji(2001, std::nullopt), "\U0001F44D");
    EXPECT_EQ(messages::reaction_emoji(2002, std::nullopt), "\U0001F44E");
    EXPECT_EQ(messages::reaction_emoji(2003, std::nullopt), "\U0001F602");
    EXPECT_EQ(messages::reaction_emoji(2004, std::nullopt), "\u203C\uFE0F");
    EXPECT_EQ(messages::reaction_emoji(2005, std::nullopt), "\u2753");
    EXPECT_EQ(messages::reaction_emoji(2006, std::nullopt), "\U0001F642");
    // A supplied emoji replaces the default that the same code gives without one.
    EXPECT_EQ(messages::reaction_emoji(2006, std::string("\U0001F984")), "\U0001F984");
    EXPECT_EQ(messages::reaction_emoji(2006, std::string()), "");
    EXPECT_EQ(messages::reaction_emoji(2007, std::nullopt), "\U0001F3F7\uFE0F");
    EXPECT_EQ(messages::reaction_emoji(2008, std::nullopt), "\u2022");
    // Codes without an entry of their own share the bullet as a fallback.
    EXPECT_EQ(messages::reaction_emoji(2999, std::nullopt), "\u2022");

    EXPECT_EQ(messages::reaction_target("p:0/ABC-1"), "ABC-1");
    EXPECT_EQ(messages::reaction_target("bp:ABC-1"), "ABC-1");
    EXPECT_EQ(messages::reaction_target("ABC-1"), "ABC-1");
    // The last two cases swap the order of slash and colon: the target starts after whichever
    // comes last, so neither can be given fixed priority.
    EXPECT_EQ(messages::reaction_target("x/y:ABC-1"), "ABC-1");
    EXPECT_EQ(messages::reaction_target("x:y/ABC-1"), "ABC-1");
}

}  // namespace
