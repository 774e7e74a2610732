/*
 * Checks the composed export document as data, before anything is drawn: which rows exist, what
 * they say, and where boxes, bubbles and pictures sit. A test adjusts the fixture's options,
 * conversation or evidence, builds messages with `text_message`, and then calls `compose`, so
 * changes must come before that call. The resulting composition holds rows whose items refer by
 * index to shared texts, and rows refer by index to bubbles; the static helpers follow those
 * indices so that tests can search by wording. The typesetter is shared by the suite and must
 * exist before a test composes. Fixed fonts keep the measured positions repeatable.
 */
#include "export/compose.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/version.h"
#include "fixtures/fixed_fonts.h"
#include "export/pdf/picture.h"
#include "export/pdf/typesetter.h"
#include "fixtures/export_job.h"
#include "fixtures/messages_in_memory.h"
#include "store/session.h"

namespace export_ {
namespace {

using testing::JobFixture;

// Milliseconds since the Unix epoch. The instant is 17:00 UTC, so the UTC date changes 7 hours
// later but the local date only after 12; the day header test relies on that gap.
constexpr std::int64_t kMar4Noon = 1741107600000;  // 2025-03-04 12:00 EST
constexpr std::int64_t kHour = 3600 * 1000;

// The guid is "g" plus the id, so a reply to message 1 is made by setting `reply_to_guid` to "g1".
// Only messages of the other party get a sender. Tests overwrite the remaining fields for special
// cases.
messages::Message text_message(std::int64_t id, std::optional<std::int64_t> date, bool own, std::string text) {
    messages::Message m;
    m.id = id;
    m.guid = "g" + std::to_string(id);
    m.date_ms = date;
    m.is_from_me = own;
    if (!own)
        m.sender = messages::Participant{"+15551234567", "Ana"};
    m.text = std::move(text);
    m.service = "iMessage";
    return m;
}

class ComposeTest : public ::testing::Test {
protected:
    // Builds the typesetter once for the suite. A failed ASSERT returns from this function only,
    // which leaves `typesetter_` null; `SetUp` turns that into a readable failure instead of a
    // null dereference in `compose`.
    static void SetUpTestSuite() {
        auto made = pdf::fixed_typesetter();
        ASSERT_TRUE(made) << made.error();
        typesetter_ = new pdf::Typesetter(std::move(*made));
    }
    void SetUp() override {
        ASSERT_NE(typesetter_, nullptr) << "the fixed test fonts could not be loaded (see the suite's set-up)";
    }
    static void TearDownTestSuite() {
        delete typesetter_;
        typesetter_ = nullptr;
    }

    // GoogleTest constructs a new fixture object for each test, so these defaults are restored
    // every time and a test may change them freely. The spaces around the serial number are
    // deliberate input: `CoverFacts` expects them to be kept.
    ComposeTest() {
        fixture.conversation.title = "Ana";
        fixture.conversation.identifier = "+15551234567";
        fixture.conversation.service = "iMessage";
        fixture.conversation.participants = {{"+15551234567", "Ana"}};
        evidence.device = {"Ana's phone", "00008030-0001", "  F2LX  ", "iPhone14,2", "18.3", kMar4Noon};
        evidence.sms.db = {"3d0d7e5fb2ce288813306e4d4636395e047a3d28", "aa", std::string(64, 'c'), 4096};
    }

    // Takes a job from the fixture on each call, which lets one test compose twice with different
    // options, as the disclaimer test does.
    pdf::Composition compose(const std::vector<messages::Message>& messages, const std::vector<Exhibit>& exhibits = {}) {
        return testing::compose(fixture.job(), *typesetter_, messages, exhibits, evidence);
    }

    // The texts that a row draws, in item order.
    static std::vector<std::string> row_texts(const pdf::Composition& c, const pdf::Row& row) {
        // Items that are not text are skipped, so a position in the result is not a position in
        // `row.items`: in the stamp, the outline is item 0 while the heading is item 1 but text 0.
        std::vector<std::string> out;
        for (const pdf::Item& item : row.items)
            if (const auto* text = std::get_if<pdf::Item::Text>(&item))
                out.push_back(c.texts[text->text].source);
        return out;
    }
    // The index of the first row that draws a text equal to `source`.
    static std::optional<std::size_t> find_row(const pdf::Composition& c, std::string_view source) {
        // The whole source string must match, not a part of it, and the earliest row wins. A
        // message text quoted inside a longer line is therefore not mistaken for the message
        // itself.
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            for (const std::string& text : row_texts(c, c.rows[r]))
                if (text == source)
                    return r;
        return std::nullopt;
    }
    // The value of a fact row, by its label.
    static std::string fact(const pdf::Composition& c, std::string_view label) {
        // A fact row draws its label first and its value second, hence `at(1)`, which throws if
        // the value is absent. An unknown label gives "<missing>", so the comparison fails with a
        // clear message.
        auto row = find_row(c, label);
        if (!row)
            return "<missing>";
        return row_texts(c, c.rows[*row]).at(1);
    }
    static std::vector<std::string> all_sources(const pdf::Composition& c) {
        std::vector<std::string> out;
        for (const pdf::Row& row : c.rows)
            for (const std::string& text : row_texts(c, row))
                out.push_back(text);
        return out;
    }

    // Owned by the suite: created in `SetUpTestSuite`, deleted in `TearDownTestSuite`, and used by
    // each test in between.
    static pdf::Typesetter* typesetter_;
    JobFixture fixture;
    SourceEvidence evidence;
};
pdf::Typesetter* ComposeTest::typesetter_ = nullptr;

TEST(SizeText, Thresholds) {
    // The unit is chosen from the byte count before rounding. 1536 / 1024 = 1.5 rounds up to "2
    // KB", and 1048575, one byte short of a megabyte, rounds to "1024 KB" rather than moving on to
    // "1.0 MB".
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "0 bytes"},        {1023, "1023 bytes"},      {1024, "1 KB"},           {1536, "2 KB"},
        {1048575, "1024 KB"}, {1048576, "1.0 MB"},       {3145728, "3.0 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(BubbleFill, ByDirectionAndService) {
    struct Case {
        bool own;
        std::optional<std::string> service;
        pdf::Ink fill;
    };
    // "IMESSAGE" shows that letter case is ignored, and "iMessageX" that the full name must match,
    // not just its beginning. For the other party the service makes no difference.
    const Case cases[] = {
        {true, "SMS", ink::own_other_service},   {true, "iMessage", ink::own_imessage},
        {true, "IMESSAGE", ink::own_imessage},   {true, std::nullopt, ink::own_imessage},
        {true, "iMessageX", ink::own_other_service}, {false, "SMS", ink::other_party},
        {false, "iMessage", ink::other_party},
    };
    for (const Case& c : cases) {
        messages::Message m;
        m.is_from_me = c.own;
        m.service = c.service;
        EXPECT_EQ(bubble_fill(m), c.fill) << c.own << " " << c.service.value_or("(none)");
    }
}

TEST_F(ComposeTest, StampWithoutAffiantHoldsOnlyTheHeading) {
    // The label already contains the word and the quotation marks. Neither may be doubled: the
    // stamp reads EXHIBIT “A” and the cover fact Exhibit A.
    fixture.options.exhibit = ExhibitLabel{"Exhibit “A”", std::nullopt};
    const pdf::Composition c = compose({});
    const pdf::Row& stamp = c.rows.front();
    ASSERT_EQ(stamp.items.size(), 2u);
    const auto& box = std::get<pdf::Item::Outline>(stamp.items[0]);
    EXPECT_EQ(box.ink, ink::stamp_red);
    EXPECT_FLOAT_EQ(box.width, 150);
    // The box ends at the right margin: left margin 50 plus content width 512 gives 562, less the
    // box width of 150 gives x = 412.
    EXPECT_FLOAT_EQ(box.x, 50 + 512 - 150);
    const auto& heading = std::get<pdf::Item::Text>(stamp.items[1]);
    EXPECT_EQ(c.texts[heading.text].source, "EXHIBIT “A”");
    EXPECT_FLOAT_EQ(heading.y, 12);
    // 12 points above and below the heading inside the box, 16 below the box.
    EXPECT_NEAR(box.height, c.texts[heading.text].height() + 24, 0.001);
    EXPECT_NEAR(stamp.height, box.height + 16, 0.001);
    EXPECT_EQ(fact(c, "Exhibit"), "Exhibit A");
}

TEST_F(ComposeTest, StampWithAffiantHasTheJurat) {
    // The bare label "B" must gain the word "Exhibit", and the spaces around the affiant's name
    // must be gone from both the jurat and the cover fact.
    fixture.options.exhibit = ExhibitLabel{"B", "  Jane Roe "};
    const pdf::Composition c = compose({});
    const pdf::Row& stamp = c.rows.front();
    EXPECT_FLOAT_EQ(std::get<pdf::Item::Outline>(stamp.items[0]).width, 260);
    const std::vector<std::string> texts = row_texts(c, stamp);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1],
              "This is Exhibit “B” referred to in the affidavit of Jane Roe sworn (or affirmed) before me on "
              "________________, 20____.");
    EXPECT_EQ(texts[2], std::string(39, '_'));
    EXPECT_EQ(texts[3], "A Commissioner for Taking Affidavits");
    EXPECT_EQ(fact(c, "Exhibit"), "Exhibit B to the affidavit of Jane Roe");
}

TEST_F(ComposeTest, CoverFacts) {
    fixture.options.numbering = Numbering::bates("ABC", 1, 6);
    fixture.options.prepared_by = "J. Doe";
    // Only the end of the period is set, so the open start has to be worded as "beginning".
    fixture.options.to_ms = kMar4Noon;
    // A name made up of blanks counts as no name, and the source device line falls back to
    // "iPhone".
    evidence.device.device_name = "   ";
    const pdf::Composition c = compose({});
    EXPECT_EQ(row_texts(c, c.rows[0]).at(0), "Messages with Ana");
    EXPECT_EQ(row_texts(c, c.rows[1]).at(0), "Conversation export");
    EXPECT_EQ(fact(c, "Participants"), "Ana <+15551234567>");
    EXPECT_EQ(fact(c, "Period requested"), "beginning to Mar 4, 2025 12:00:00 PM EST");
    // With no messages there is no first or last date to show, so a dash stands in for the range.
    EXPECT_EQ(fact(c, "Messages included"), "0 (\u2014)");
    EXPECT_EQ(fact(c, "Attachments"), "None");
    EXPECT_EQ(fact(c, "Page numbering"), "Bates, from ABC000001");
    // The serial's own two spaces on each side add to the separating one, which gives three before
    // and three after "F2LX".
    EXPECT_EQ(fact(c, "Source device"), "iPhone \u2014 iPhone14,2 \u2014 iOS 18.3\nSerial   F2LX   \u00B7 UDID 00008030-0001");
    EXPECT_EQ(fact(c, "Backup"), "Mar 4, 2025 12:00:00 PM EST \u00B7 not encrypted");
    EXPECT_EQ(fact(c, "Messages database"), "sms.db, 4096 bytes, SHA-256:\n" + std::string(64, 'c'));
    EXPECT_EQ(fact(c, "Exported"), std::string("Mar 4, 2025 3:07:09 PM EST with ") + kProduct);
    EXPECT_EQ(fact(c, "Prepared by"), "J. Doe");
    EXPECT_EQ(fact(c, "Service"), "iMessage");

    // Without messages the cover is followed by one line on a page of its own.
    const pdf::Row& last = c.rows.back();
    EXPECT_EQ(row_texts(c, last).at(0), "No messages in the selected period.");
    EXPECT_TRUE(last.break_before);
    const pdf::Pages pages = c.paginate();
    ASSERT_EQ(pages.size(), 2u);
    // The break puts the closing line, which is the last row, first on the second page; everything
    // before it fits on page one.
    EXPECT_EQ(pages[1].front().row, c.rows.size() - 1);
}

// The disclaimer names the Attachments folder only when the package has one.
TEST_F(ComposeTest, DisclaimerSaysWhereTheOriginalsAre) {
    const std::string start =
        "Messages are reproduced in the order and with the content recorded on the device, including reactions, "
        "edit and unsend markers. Images shown in this document are reduced-size reproductions; the original files "
        "and their SHA-256 hashes are listed in the accompanying Export Report";
    for (const bool copies : {true, false}) {
        fixture.options.copy_attachments = copies;
        const pdf::Composition c = compose({});
        const std::vector<std::string> texts = all_sources(c);
        // The search uses just the opening words, so a wrong ending shows up in the comparison
        // below as a text difference, not as a missing row.
        const auto disclaimer = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
            return text.starts_with("Messages are reproduced");
        });
        ASSERT_NE(disclaimer, texts.end());
        EXPECT_EQ(*disclaimer, start + (copies ? " and provided in the Attachments folder." : ".")) << copies;
    }
}

TEST_F(ComposeTest, DayHeadersFollowTheZone) {
    // Traced through: message 1 is undated and comes first, so it gets no header; 2 opens Tuesday;
    // 3 stays in it; 4 opens "Date unknown"; 5 opens Wednesday. That makes three headers for five
    // messages.
    std::vector<messages::Message> list = {
        text_message(1, std::nullopt, false, "undated first"),
        text_message(2, kMar4Noon, true, "noon"),
        // 23:30 EST is already March 5 in UTC: still the same local day.
        text_message(3, kMar4Noon + 11 * kHour + kHour / 2, false, "late"),
        text_message(4, std::nullopt, true, "undated later"),
        text_message(5, kMar4Noon + 24 * kHour, false, "next day"),
    };
    const pdf::Composition c = compose(list);
    // Day headers are recognised by holding both ", 2025" and "day", as English weekday names do.
    // Time stamps such as "Mar 4, 2025 12:00:00 PM EST" lack "day", and the text "next day" lacks
    // the year.
    std::vector<std::string> headers;
    for (const std::string& s : all_sources(c))
        if (s.find(", 2025") != std::string::npos && s.find("day") != std::string::npos)
            headers.push_back(s);
        else if (s == "Date unknown")
            headers.push_back(s);
    EXPECT_EQ(headers, (std::vector<std::string>{"Tuesday, March 4, 2025", "Date unknown", "Wednesday, March 5, 2025"}));

    // Every row of a message carries its index; the first starts page 2.
    const std::size_t first = *find_row(c, "undated first") - 1;  // its header line
    EXPECT_TRUE(c.rows[first].break_before);
    for (std::size_t r = 0; r < first; ++r)
        EXPECT_FALSE(c.rows[r].message.has_value());
    // This range includes the day headers, so they too must carry the index of a message.
    for (std::size_t r = first; r < c.rows.size(); ++r)
        ASSERT_TRUE(c.rows[r].message.has_value());
    EXPECT_EQ(row_texts(c, c.rows[first]).at(0), "#1  Ana (+15551234567)  \u00B7  time unknown");
}

TEST_F(ComposeTest, BubblesQuotesAndMarks) {
    std::vector<messages::Message> list = {text_message(1, kMar4Noon, false, std::string(100, 'x')),
                                           text_message(2, kMar4Noon + 1000, true, "short")};
    list[1].service = "SMS";
    list[1].reply_to_guid = "g1";
    list[1].edited = true;
    // The three reactions cover the ways to name who reacted: own gives "Me", a participant
    // without a name gives the number, and no participant gives "Unknown".
    list[1].reactions = {{"👍", true, std::nullopt}, {"❤️", false, messages::Participant{"+1999", std::nullopt}},
                         {"😂", false, std::nullopt}};
    messages::Message outside = text_message(3, kMar4Noon + 2000, false, "later");
    outside.reply_to_guid = "not-exported";
    list.push_back(outside);
    const pdf::Composition c = compose(list);

    // The quoted text is 100 characters long and is cut to 90 plus an ellipsis.
    const std::size_t quote = *find_row(c, "In reply to #1 Ana (+15551234567): “" + std::string(90, 'x') + "…”");
    const pdf::Bubble& own = c.bubbles.at(*c.rows[quote].bubble);
    EXPECT_EQ(own.fill, ink::own_other_service);
    EXPECT_FALSE(own.border);
    // Own bubbles end at the right margin; the quote and the text share it.
    EXPECT_NEAR(own.x + own.width, 612 - 50, 0.01);
    EXPECT_EQ(c.rows[quote + 1].bubble, c.rows[quote].bubble);
    EXPECT_TRUE(find_row(c, "Edited   👍 Me   ❤️ +1999   😂 Unknown"));
    EXPECT_TRUE(find_row(c, "In reply to a message outside this export"));

    const std::size_t first_text = *find_row(c, std::string(100, 'x'));
    const pdf::Bubble& theirs = c.bubbles.at(*c.rows[first_text].bubble);
    EXPECT_EQ(theirs.fill, ink::other_party);
    EXPECT_FLOAT_EQ(theirs.x, 50);
    // The widest bubble allowed is 0.66 × 512 = 337.92 plus 18, about 355.9 points; the last term
    // absorbs float rounding.
    EXPECT_LE(theirs.width, 0.66f * 512 + 18 + 0.01f);
}

TEST_F(ComposeTest, PicturesChipsAndEvents) {
    messages::Message with_files = text_message(1, kMar4Noon, true, "");
    with_files.text.reset();
    messages::Message event = text_message(2, kMar4Noon + 1000, false, "");
    event.text.reset();
    event.item_type = 2;
    event.group_title = "Trip";
    event.edited = true;

    // The byte vector is empty because this test looks at placement alone, which follows from the
    // stated width and height.
    auto picture = [](std::uint32_t w, std::uint32_t h) {
        return std::make_shared<const pdf::Picture>(pdf::Picture::Format::Jpeg, w, h, std::vector<std::uint8_t>{}, true);
    };
    std::vector<Exhibit> exhibits(4);
    for (std::size_t k = 0; k < exhibits.size(); ++k) {
        exhibits[k].label = Exhibit::label_for(k + 1);
        exhibits[k].message = 1;
        exhibits[k].name = "IMG_" + std::to_string(k) + ".jpeg";
        // 2411724 / 1048576 is just under 2.3, shown as "2.3 MB".
        exhibits[k].size = 2411724;
        exhibits[k].sha256 = std::string(64, 'a');
    }
    exhibits[0].image = picture(2000, 1000);
    exhibits[1].image = picture(100, 100);
    // The four exhibits cover three outcomes: 0 and 1 have pictures, 2 has a size but no picture
    // and becomes a paperclip chip, and 3 has neither size nor hash and is reported as not in the
    // backup.
    exhibits[3].size.reset();
    exhibits[3].sha256.reset();
    const pdf::Composition c = compose({with_files, event}, exhibits);

    // No text: a header and the attachments, no bubble but the chips'.
    std::vector<pdf::Item::Image> images;
    for (const pdf::Row& row : c.rows)
        for (const pdf::Item& item : row.items)
            if (const auto* image = std::get_if<pdf::Item::Image>(&item))
                images.push_back(*image);
    ASSERT_EQ(images.size(), 2u);
    // Width limits the wide picture: 2000 × 1000 scaled to 256 wide is 128 high. Height limits the
    // square one, which is enlarged from 100 to 220.
    EXPECT_FLOAT_EQ(images[0].width, 256);
    EXPECT_FLOAT_EQ(images[0].height, 128);
    EXPECT_FLOAT_EQ(images[0].x, 612 - 50 - 256);
    EXPECT_FLOAT_EQ(images[1].width, 220);
    EXPECT_FLOAT_EQ(images[1].height, 220);
    EXPECT_TRUE(find_row(c, "ATT-0001 · IMG_0.jpeg · 2.3 MB"));

    // Exactly two bubbles, for exhibits 2 and 3: the message without text, the pictures and the
    // event add none.
    ASSERT_EQ(c.bubbles.size(), 2u);
    for (const pdf::Bubble& chip : c.bubbles) {
        EXPECT_EQ(chip.border, ink::rule_grey);
        EXPECT_EQ(chip.fill, ink::chip_fill);
    }
    EXPECT_TRUE(find_row(c, "\U0001F4CE  ATT-0003 · IMG_2.jpeg · 2.3 MB"));
    EXPECT_TRUE(find_row(c, "\u26A0\uFE0F  ATT-0004 · IMG_3.jpeg · not in this backup (likely stored only in iCloud)"));

    // An event is one centred line; its edit mark is not shown.
    const std::size_t line = *find_row(c, "#2 · Ana named the conversation “Trip” · Mar 4, 2025 12:00:01 PM EST");
    // The row stores the position in the message list, counted from 0, not the id; the event has
    // id 2 and position 1.
    EXPECT_EQ(c.rows[line].message, 1u);
    EXPECT_FALSE(find_row(c, "Edited"));
}

TEST_F(ComposeTest, RowsTallerThanAPageFlowOverPages) {
    // Two oversized contents are tried: a participants fact with 301 entries on the cover, and an
    // event title of 40000 letters without a space, which offers no word boundary to break at.
    for (int i = 0; i < 300; ++i)
        fixture.conversation.participants.push_back({"+1555000" + std::to_string(1000 + i), "Member " + std::to_string(i)});
    messages::Message event = text_message(1, kMar4Noon, false, "");
    event.item_type = 2;
    event.group_title = std::string(40000, 'w');
    const pdf::Composition c = compose({event});

    // A row taller than the band could not be placed on any page, so tall content must already be
    // split into rows by `compose`, before pagination.
    const float band = page_band_height(c);
    for (const pdf::Row& row : c.rows)
        EXPECT_LE(row.height, band);
    const pdf::Pages pages = c.paginate();
    EXPECT_GT(pages.size(), 4u);
    // Rows must end at or above 792 - 50 - 30 = 712 points from the top of the page.
    for (const pdf::Page& page : pages)
        for (const pdf::Placement& placement : page)
            EXPECT_LE(placement.top + c.rows[placement.row].height, 792 - 50 - 30 + 0.01f);
}

}  // namespace
}  // namespace export_
