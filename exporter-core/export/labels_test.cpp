/*
 * Pins the exact strings that the export prints: page labels and CSV page cells, exhibit
 * designations, cleaned text, sender names, conversation events and attachment labels. Each test
 * calls the formatting functions directly on literal values, with no session or file involved. The
 * Bates and designation cases come from a shared fixture header, so a changed expectation there
 * reaches beyond these tests. The message tests build their input with one small helper and two
 * constant participants.
 */
#include "export/exhibit_label.h"
#include "export/message_texts.h"
#include "export/records.h"
#include "export/numbering.h"
#include "export/text.h"

#include <limits>

#include <gtest/gtest.h>

#include "fixtures/label_cases.h"

using export_::ExhibitLabel;
using export_::Numbering;

// The index counts from 0 and is added to the starting number, so `pages(5)` at index 3 gives 8.
// Without numbering there is no label, but the CSV cell is still filled, with index + 1.
TEST(Numbering, PageLabelsAndCsvPageCells) {
    const struct {
        Numbering numbering;
        std::uint64_t index;
        std::optional<std::string> label;
        std::string cell;
    } cases[] = {
        {Numbering::none(), 0, std::nullopt, "1"},
        {Numbering::none(), 41, std::nullopt, "42"},
        {Numbering::pages(1), 0, "Page 1", "1"},
        {Numbering::pages(5), 0, "Page 5", "5"},
        {Numbering::pages(5), 3, "Page 8", "8"},
        {Numbering::bates("ABC", 1, 6), 1, "ABC000002", "ABC000002"},
        {Numbering::bates("X-", 0, 0), 0, "X-0", "X-0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.numbering.label(c.index), c.label) << c.cell;
        EXPECT_EQ(c.numbering.page_cell(c.index), c.cell);
    }
    // The first page's number, as the export sheet previews it too.
    for (const auto& c : fixtures::bates_cases) {
        // At index 0 nothing is added, so the label shows `start` itself, and the cell must match
        // it.
        const Numbering bates = Numbering::bates(c.prefix, c.start, c.digits);
        EXPECT_EQ(bates.label(0), c.label);
        EXPECT_EQ(bates.page_cell(0), c.label);
    }
}

// Start plus index can exceed 64 bits, so the expected values are the true sums, not sums modulo
// 2^64.
TEST(Numbering, NumbersNearTheLimitDoNotWrap) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(Numbering::pages(max).label(0), "Page 18446744073709551615");
    EXPECT_EQ(Numbering::pages(max).label(1), "Page 18446744073709551616");
    // Both operands are 2^64 - 1, the largest sum possible: 2^65 - 2.
    EXPECT_EQ(Numbering::pages(max).page_cell(max), "36893488147419103230");
    // Padding to 3 digits is only a minimum width; the 20-digit number is printed whole.
    EXPECT_EQ(Numbering::bates("B", max - 1, 3).label(2), "B18446744073709551616");
    EXPECT_EQ(Numbering::none().page_cell(max), "18446744073709551616");
}

// A digit count above `max_digits` is limited to it instead of producing a label of four billion
// characters.
TEST(Numbering, HugeDigitCountsPadToTheSixteenBitWidth) {
    const auto label = Numbering::bates("P", 1, std::numeric_limits<std::uint32_t>::max()).label(0);
    ASSERT_TRUE(label.has_value());
    // The 1 is the prefix "P"; the rest is zeros ending in the number 1.
    EXPECT_EQ(label->size(), 1 + Numbering::max_digits);
    EXPECT_EQ(label->back(), '1');
    // A count of 65535 is itself still honoured in full.
    EXPECT_EQ(Numbering::bates("P", 1, 65535).label(0)->size(), 1u + 65535u);
}

// The cases the export sheet's preview runs too.
TEST(ExhibitLabel, DesignationsAndTitles) {
    for (const auto& c : fixtures::designation_cases) {
        const ExhibitLabel exhibit{c.label, std::nullopt};
        EXPECT_EQ(exhibit.designation(), c.designation) << c.label;
        // The title is built on the designation, so whatever the designation does to the typed
        // label shows in the title too.
        EXPECT_EQ(exhibit.title(), std::string("Exhibit ") + c.designation) << c.label;
    }
}

TEST(Text, TrimAndOneLine) {
    // Unicode spaces count at both ends, here U+2028 and a no-break space, while the space between
    // the letters stays.
    EXPECT_EQ(export_::trim_unicode_space("\u2028 a b\u00A0\t"), "a b");
    EXPECT_EQ(export_::trim_unicode_space("\xFF a \xC2"), "\xFF a \xC2");  // not UTF-8: kept
    EXPECT_EQ(export_::trim_unicode_space(" \u200B "), "\u200B");         // zero width space is no white space
    // Each control character or line separator becomes one underscore, however many bytes it takes
    // in UTF-8. The literal is split after `\x7F` because the following "e" would otherwise be
    // read as another hex digit.
    EXPECT_EQ(export_::one_line("a\nb\rc\td\x7F" "e\u0085f\u2028g\u00E9"), "a_b_c_d_e_f_g\u00E9");
    EXPECT_EQ(export_::one_line("bad \xFF byte"), "bad \xFF byte");
    EXPECT_TRUE(export_::has_control_character("Attachments/ATT-0001 a\nb"));
    // The UTF-8 bytes of an accented letter must not be mistaken for control characters.
    EXPECT_FALSE(export_::has_control_character("Attachments/ATT-0001 caf\u00E9.jpeg"));
}

namespace {

// The default item type 0 is what the sender tests use; the event tests pass a nonzero type.
messages::Message message(bool from_me, std::optional<messages::Participant> sender, std::int64_t item_type = 0,
                          std::optional<std::string> group_title = std::nullopt) {
    messages::Message m;
    m.is_from_me = from_me;
    m.sender = std::move(sender);
    m.item_type = item_type;
    m.group_title = std::move(group_title);
    return m;
}

// One participant with a name and one with only a handle, to reach both forms of a label.
const messages::Participant ana{"+15551234567", "Ana"};
const messages::Participant bare{"bob@example.com", std::nullopt};

}  // namespace

TEST(MessageTexts, SenderLabels) {
    EXPECT_EQ(export_::sender_label(message(true, std::nullopt)), "Me");
    EXPECT_EQ(export_::sender_label(message(false, std::nullopt)), "Unknown sender");
    EXPECT_EQ(export_::sender_label(message(false, bare)), "bob@example.com");
    EXPECT_EQ(export_::sender_label(message(false, ana)), "Ana (+15551234567)");
    EXPECT_EQ(export_::cover_participant_label(ana), "Ana <+15551234567>");
    EXPECT_EQ(export_::cover_participant_label(bare), "bob@example.com");
}

// For type 2 an absent title and an empty one differ: the first reads as a removed name, the
// second as a name of no characters. Types without wording of their own fall back to their number
// and leave the sender out.
TEST(MessageTexts, ConversationEvents) {
    const struct {
        messages::Message message;
        const char* text;
    } cases[] = {
        {message(true, std::nullopt, 1), "Me changed the conversation members"},
        {message(false, ana, 2, "Trip"), "Ana named the conversation \u201CTrip\u201D"},
        {message(false, bare, 2, ""), "bob@example.com named the conversation \u201C\u201D"},
        {message(false, std::nullopt, 2), "Someone removed the conversation name"},
        {message(false, ana, 3), "Ana left or updated the conversation"},
        {message(false, ana, 6), "Conversation event (type 6)"},
        {message(false, ana, -4), "Conversation event (type -4)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(export_::system_description(c.message), c.text);
}

// Four digits is a minimum, so the 10000th label grows to five digits and stays distinct.
TEST(Exhibit, LabelsArePaddedNeverCut) {
    EXPECT_EQ(export_::Exhibit::label_for(1), "ATT-0001");
    EXPECT_EQ(export_::Exhibit::label_for(42), "ATT-0042");
    EXPECT_EQ(export_::Exhibit::label_for(10000), "ATT-10000");
}
