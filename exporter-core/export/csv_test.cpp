/*
 * Checks the CSV export byte for byte. Single values go through csv_field, and whole jobs run in a
 * temporary folder whose Messages.csv is read back and compared with literal text. The sample
 * messages and exhibits are built so that their four rows reach the different branches of the row
 * code, so a change to a sample value needs the same change in the expected text.
 */
#include "export/csv.h"

#include <gtest/gtest.h>

#include "fixtures/export_job.h"
#include "fixtures/messages_in_memory.h"

using namespace export_;
using export_::testing::JobFixture;
using export_::testing::read_file;

// Tabs and a leading equals sign need no quotes; a lone CR does, just as a LF does.
TEST(Csv, FieldsAreQuotedOnlyWhenNeeded) {
    const struct {
        const char* value;
        const char* field;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"=1+2", "=1+2"},
        {"tab\there", "tab\there"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"line\nbreak", "\"line\nbreak\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csv_field(c.value), c.field) << c.value;
}

namespace {

messages::Attachment attachment(std::int64_t id, const char* name) {
    return {.id = id, .filename = std::nullopt, .transfer_name = name, .mime_type = std::nullopt, .total_bytes = 0};
}

// The positions matter: replies are expected as row numbers, and the page list in the golden test
// runs parallel to this one.
std::vector<messages::Message> sample_messages() {
    messages::Message m1;
    m1.guid = "G1";
    m1.date_ms = 1709665629123;
    m1.sender = messages::Participant{"+15551234567", "Ana D\u00EDaz"};
    // Holds a comma, double quotes and a LF at once, so the cell must be quoted and its record
    // spans two lines of the file.
    m1.text = "Hello, \"world\"\nsecond line";
    m1.service = "iMessage";
    // The Attachments column is built from the exhibits, not from this list.
    m1.attachments = {attachment(1, "IMG_0001.jpeg"), attachment(2, "clip.mov")};
    // One reaction for each way to name who reacted: own, with a sender, and with neither, which
    // gives "Me", the handle and "Unknown".
    m1.reactions = {{"\u2764\uFE0F", true, std::nullopt},
                    {"\U0001F44D", false, messages::Participant{"+15557654321", std::nullopt}},
                    {"\U0001F602", false, std::nullopt}};
    m1.delivered_ms = 1709665630000;
    m1.read_ms = 1709665700500;

    // Has neither date nor sender: both date cells and the handle stay empty, while the sender
    // column still says "Me".
    messages::Message m2;
    m2.guid = "G2";
    m2.is_from_me = true;
    m2.text = "Re: that";
    m2.service = "SMS";
    m2.reply_to_guid = "G1";
    m2.edited = true;

    messages::Message m3;
    m3.guid = "G3";
    m3.date_ms = 1710054000000;
    m3.sender = messages::Participant{"bob@example.com", "Bob"};
    // Makes this an event, so the row says "System" and describes the new title in place of the
    // text.
    m3.item_type = 2;
    m3.group_title = "Trip";
    m3.text = "ignored for an event";
    // No message here has this guid, so the cell reads "(outside export)".
    m3.reply_to_guid = "G0";
    m3.unsent = true;

    messages::Message m4;  // shares its guid with the first: the later one wins
    m4.guid = "G1";
    m4.date_ms = 1730613600000;
    // Resolves to this very message, row 4, as does the reply in the second message.
    m4.reply_to_guid = "G1";
    return {m1, m2, m3, m4};
}

std::vector<Exhibit> sample_exhibits() {
    Exhibit in_backup{.label = "ATT-0001", .name = "IMG_0001.jpeg", .mime_type = "image/jpeg",
                      .file = "Attachments/ATT-0001 IMG_0001.jpeg", .size = 3, .sha256 = std::string(64, 'a'),
                      .message = 1};
    // Has no file, size or hash and is expected with "(not in backup)" after its name.
    Exhibit missing{.label = "ATT-0002", .name = "clip.mov", .mime_type = "video/quicktime", .message = 1};
    return {in_backup, missing};
}

}  // namespace

TEST(Csv, GoldenBytesWithBatesAndExhibit) {
    JobFixture fixture;
    // Starts at 1 with six digits, so pages 0, 0, 1, 2 become ABC000001 twice, then ABC000002 and
    // ABC000003.
    fixture.options.numbering = Numbering::bates("ABC", 1, 6);
    // The column is expected to read "Exhibit B", with a capital and without the curly quotes.
    fixture.options.exhibit = ExhibitLabel{"exhibit \u201CB\u201D", std::nullopt};
    ASSERT_TRUE(export_::testing::write_csv(fixture.job(), sample_messages(), sample_exhibits(), {0, 0, 1, 2}).has_value());

    // The local times cross both clock changes of 2024: the offset is -05:00 on 5 March, -04:00 at
    // 07:00 UTC on 10 March, and -05:00 again at 06:00 UTC on 3 November, the second 01:00 of that
    // night.
    const std::string expected =
        "\xEF\xBB\xBF"
        "No.,Bates Page,Date,Date (UTC),Direction,Sender,Sender Handle,Service,Text,Attachments,Reactions,"
        "Reply To,Edited,Unsent,Delivered,Read,Message GUID,Exhibit\n"
        "1,ABC000001,2024-03-05T14:07:09.123-05:00,2024-03-05T19:07:09.123Z,Received,"
        "Ana D\u00EDaz (+15551234567),+15551234567,iMessage,\"Hello, \"\"world\"\"\nsecond line\","
        "ATT-0001 IMG_0001.jpeg; ATT-0002 clip.mov (not in backup),"
        "\u2764\uFE0F Me; \U0001F44D +15557654321; \U0001F602 Unknown,,no,no,"
        "2024-03-05T14:07:10.000-05:00,2024-03-05T14:08:20.500-05:00,G1,Exhibit B\n"
        "2,ABC000001,,,Sent,Me,,SMS,Re: that,,,4,yes,no,,,G2,Exhibit B\n"
        "3,ABC000002,2024-03-10T03:00:00.000-04:00,2024-03-10T07:00:00.000Z,System,Bob (bob@example.com),"
        "bob@example.com,,Bob named the conversation \u201CTrip\u201D,,,(outside export),no,yes,,,G3,Exhibit B\n"
        "4,ABC000003,2024-11-03T01:00:00.000-05:00,2024-11-03T06:00:00.000Z,Received,Unknown sender,,,,,,4,"
        "no,no,,,G1,Exhibit B\n";
    EXPECT_EQ(read_file(fixture.dir.path() / "Messages.csv"), expected);
}

// Page index 0 is shown as 5 when numbering starts at 5, and as 1 without numbering. No exhibit
// label is set, so the header and rows end at the guid.
TEST(Csv, PageColumnFollowsTheNumbering) {
    messages::Message m;
    m.guid = "X";
    m.text = "x";
    const struct {
        Numbering numbering;
        const char* expected;
    } cases[] = {
        {Numbering::pages(5), "No.,Page,Date,Date (UTC),Direction,Sender,Sender Handle,Service,Text,Attachments,"
                              "Reactions,Reply To,Edited,Unsent,Delivered,Read,Message GUID\n"
                              "1,5,,,Received,Unknown sender,,,x,,,,no,no,,,X\n"},
        {Numbering::none(), "No.,PDF Page,Date,Date (UTC),Direction,Sender,Sender Handle,Service,Text,Attachments,"
                            "Reactions,Reply To,Edited,Unsent,Delivered,Read,Message GUID\n"
                            "1,1,,,Received,Unknown sender,,,x,,,,no,no,,,X\n"},
    };
    for (const auto& c : cases) {
        JobFixture fixture;
        fixture.options.numbering = c.numbering;
        ASSERT_TRUE(export_::testing::write_csv(fixture.job(), {m}, {}, {0}).has_value());
        EXPECT_EQ(read_file(fixture.dir.path() / "Messages.csv"), std::string("\xEF\xBB\xBF") + c.expected);
    }
}

TEST(Csv, ReplacesAnExistingFileAndFailsInAMissingFolder) {
    JobFixture fixture;
    // Longer than the header that replaces it, so leftover bytes would show if the file were not
    // cut. The temporary stream closes at the end of this statement, before the export opens the
    // file.
    std::ofstream(fixture.dir.path() / "Messages.csv") << std::string(10000, 'z');
    ASSERT_TRUE(export_::testing::write_csv(fixture.job(), {}, {}, {}).has_value());
    EXPECT_EQ(read_file(fixture.dir.path() / "Messages.csv"),
              "\xEF\xBB\xBFNo.,PDF Page,Date,Date (UTC),Direction,Sender,Sender Handle,Service,Text,"
              "Attachments,Reactions,Reply To,Edited,Unsent,Delivered,Read,Message GUID\n");

    auto job = fixture.job();
    // This folder is not created: the export must report NotFound rather than make it.
    job.folder = fixture.dir.path() / "gone";
    const auto written = export_::testing::write_csv(job, {}, {}, {});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), error::Kind::NotFound);
}
