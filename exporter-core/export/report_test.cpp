/*
 * Pins the text of Export Report.txt, the plain-text record of what an export read and produced.
 * Each test sets options on a JobFixture, builds the source evidence and an ExportSummary by hand,
 * has the report written and reads it back from the fixture's folder. Page counts, labels and the
 * PDF's hash are therefore simply given values, where a real export fills them in after its PDF is
 * written. The first two tests compare the whole file, so a change to the report's wording,
 * spacing or line order has to be made in their expected text too; the third looks only for
 * fragments.
 */
#include <gtest/gtest.h>

#include "base/version.h"
#include "store/evidence.h"
#include "fixtures/export_job.h"
#include "fixtures/messages_in_memory.h"

using namespace export_;
using export_::testing::JobFixture;
using export_::testing::read_file;

namespace {

const std::string h1(64, '1'), h2(64, '2'), h3(64, '3'), h4(64, '4'), h5(64, '5'), h6(64, '6'), hp(64, 'p'),
    ha(64, 'a');

// Source details shared by the tests. `with_wal` also decides whether the backup counts as
// encrypted, so two calls cover both the yes and the no wording.
SourceEvidence evidence(bool with_wal) {
    SourceEvidence e;
    e.device = {.device_name = "Ana's iPhone", .udid = "00008030-001A", .serial = "F2LXK0",
                .product_type = "iPhone12,1", .ios_version = "17.4", .backup_date_ms = 1741118829000};
    e.backup_dir = "/backups/00008030-001A";
    e.manifest_sha256 = h1;
    e.sms.db = {.file_id = "3d0d7e5fb2ce288813306e4d4636395e047a3d28", .stored_sha256 = h2, .copy_sha256 = h3,
                .copy_size = 1234567};
    // Without this the optional stays empty, and the four sms.db-wal lines and the note about
    // merging the log are expected to be absent.
    if (with_wal)
        e.sms.wal = StoredFile{.file_id = "wal-file-id", .stored_sha256 = h4, .copy_sha256 = h5, .copy_size = 32};
    e.encrypted = with_wal;
    return e;
}

messages::Conversation conversation() {
    return {.id = 7, .identifier = "chat123", .title = "Ana & Bob", .service = "iMessage",
            .participants = {{"+15551234567", "Ana"}, {"bob@example.com", std::nullopt}}};
}

constexpr const char* opening_lines =
    "QUORVANCE EXPORT REPORT\n"
    "=======================\n"
    "\n";

// Starts with a newline, which gives the blank line after "Exported ..." or, when there is one,
// after "Prepared by ...".
constexpr const char* closing_lines =
    "\nThe source backup was opened read-only and was not modified. Verify the files in this folder with:\n"
    "  shasum -a 256 -c SHA256SUMS\n";

}  // namespace

// The fullest report: optional lines for matter, exhibit, affidavit, write-ahead log and preparer
// are all present, along with one attachment that was copied and one the backup lacks.
TEST(Report, ExhibitBatesWriteAheadLogAndAttachments) {
    JobFixture fixture;
    fixture.conversation = conversation();
    // Prefix X, start 1 and four digits label the first page X0001 and the twelfth X0012, which is
    // what the summary below says for its 12 pages.
    fixture.options.numbering = Numbering::bates("X", 1, 4);
    fixture.options.exhibit = ExhibitLabel{"B-3", "Jane Roe"};
    fixture.options.matter = "Roe v. Doe";
    fixture.options.prepared_by = "J. Smith";
    // 19:07:09.123 UTC on 5 March 2024, printed as 14:07:09.123-05:00 in New York. `to_ms` stays
    // unset, so the upper bound reads "end of conversation".
    fixture.options.from_ms = 1709665629123;

    // `last` is given no date: its line is still expected, with nothing after the label.
    messages::Message first, last;
    first.date_ms = 1709665629123;
    const std::vector<messages::Message> messages = {first, last};
    // The second exhibit has no size, hash or file, which is how an attachment absent from the
    // backup arrives here. The newline in its name must come out as "_", or the name would break
    // the report's line in two. `message` counts from 1.
    const std::vector<Exhibit> exhibits = {
        {.label = "ATT-0001", .name = "IMG_0001.jpeg", .mime_type = "image/jpeg",
         .file = "Attachments/ATT-0001 IMG_0001.jpeg", .size = 3, .sha256 = h6, .message = 1},
        {.label = "ATT-0002", .name = "voice\nmemo.m4a", .message = 2},
    };
    ExportSummary summary{.pages = 12, .messages = 2, .attachments_included = 1, .attachments_missing = 1,
                          .number_first = "X0001", .number_last = "X0012", .exhibit = "Exhibit B-3",
                          .pdf_sha256 = hp, .pdf_a = false, .pdf_a_issue = "PDF: a font could not be embedded"};
    ASSERT_TRUE(export_::testing::write_report(fixture.job(), messages, exhibits, evidence(true), summary).has_value());

    // The first operand has to be a std::string, since two character pointers cannot be added.
    // kProduct is spliced in further down, so the product text is not repeated here.
    const std::string expected = std::string(opening_lines) +
        "Conversation\n"
        "  Title                       Ana & Bob\n"
        "  Participant                 Ana <+15551234567>\n"
        "  Participant                 bob@example.com <bob@example.com>\n"
        "  Identifier                  chat123\n"
        "  Service                     iMessage\n"
        "  Matter                      Roe v. Doe\n"
        "  Exhibit                     Exhibit B-3\n"
        "  Exhibit to affidavit of     Jane Roe\n"
        "\n"
        "Scope\n"
        "  From (inclusive)            2024-03-05T14:07:09.123-05:00\n"
        "  To (exclusive)              end of conversation\n"
        "  Messages exported           2\n"
        "  First message               2024-03-05T14:07:09.123-05:00\n"
        "  Last message                \n"
        "  Time zone                   America/New_York\n"
        "\n"
        "Source\n"
        "  Backup folder               /backups/00008030-001A\n"
        "  Device name                 Ana's iPhone\n"
        "  Model                       iPhone12,1\n"
        "  iOS version                 17.4\n"
        "  Serial number               F2LXK0\n"
        "  UDID                        00008030-001A\n"
        "  Backup date                 2025-03-04T15:07:09.000-05:00\n"
        "  Backup encrypted            yes\n"
        "  Manifest.plist SHA-256      " + h1 + "\n"
        "  sms.db backup file          3d0d7e5fb2ce288813306e4d4636395e047a3d28\n"
        "  sms.db stored SHA-256       " + h2 + "\n"
        "  sms.db plaintext SHA-256    " + h3 + "\n"
        "  sms.db size (bytes)         1234567\n"
        "  sms.db-wal backup file      wal-file-id\n"
        "  sms.db-wal stored SHA-256   " + h4 + "\n"
        "  sms.db-wal plaintext SHA-256" + h5 + "\n"
        "  sms.db-wal size (bytes)     32\n"
        "  Note: the backup included a write-ahead log (sms.db-wal). It was merged into a private\n"
        "  working copy before reading so that recent messages are included; the hashes above are of\n"
        "  the files as found in the backup.\n"
        "\n"
        "Output\n"
        "  PDF                         Messages.pdf\n"
        "  Pages                       12\n"
        "  Bates range                 X0001 \u2013 X0012\n"
        "  PDF/A-2b                    no \u2014 standard PDF written (PDF: a font could not be embedded)\n"
        "  PDF SHA-256                 " + hp + "\n"
        "  CSV                         Messages.csv\n"
        "  Attachments included        1\n"
        "  Attachments not in backup   1\n"
        "\n"
        "Attachments\n"
        "  ATT-0001  message #1  IMG_0001.jpeg\n"
        "      type      image/jpeg\n"
        "      size      3 bytes\n"
        "      SHA-256   " + h6 + "\n"
        "      file      Attachments/ATT-0001 IMG_0001.jpeg\n"
        "  ATT-0002  message #2  voice_memo.m4a\n"
        "      status    NOT IN BACKUP (the phone did not hold the file; likely iCloud only)\n"
        "\n"
        "Exported 2025-03-04 15:07:09 EST (-05:00) with " + std::string(kProduct) + "\n"
        "Prepared by J. Smith\n" + closing_lines;
    EXPECT_EQ(read_file(fixture.dir.path() / "Export Report.txt"), expected);
}

// The sparse counterpart: lines for matter, exhibit, numbering, message dates, write-ahead log and
// preparer disappear altogether, as does the Attachments section, while both attachment counts
// stay and read 0.
TEST(Report, NoExhibitNoNumberingNoMessagesPdfA) {
    JobFixture fixture;
    // The export time is the same instant as in the first test, 20:07:09 UTC on 4 March 2025. At
    // +05:30 it falls on the next day, 01:37:09 on 5 March, so the date must follow the zone as
    // well.
    fixture.zone_name = "Asia/Kolkata";
    fixture.conversation = conversation();
    fixture.conversation.participants.resize(1);
    // 12:00:00 UTC, printed as 17:30:00.000+05:30.
    fixture.options.to_ms = 1709640000000;
    ExportSummary summary{.pages = 2, .number_first = std::nullopt, .number_last = std::nullopt,
                          .pdf_sha256 = hp, .pdf_a = true};
    SourceEvidence source = evidence(false);
    // A missing backup date keeps its label and padding with an empty value; the line is not
    // dropped.
    source.device.backup_date_ms = std::nullopt;
    // The byte FF cannot occur in UTF-8 and is expected as U+FFFD, and the newline as "_". The
    // escape ends after FF only because "n" is not a hex digit; a following letter from a to f
    // would be taken into it.
    source.backup_dir = std::filesystem::path("/backups/odd\xFFname\nsecond");
    // Calls the job's own write_report with an empty period, so no message list is needed. The
    // count is then 0 and the First message and Last message lines are left out.
    ASSERT_TRUE(fixture.job().write_report(PeriodSummary{}, {}, source, summary).has_value());

    const std::string expected = std::string(opening_lines) +
        "Conversation\n"
        "  Title                       Ana & Bob\n"
        "  Participant                 Ana <+15551234567>\n"
        "  Identifier                  chat123\n"
        "  Service                     iMessage\n"
        "\n"
        "Scope\n"
        "  From (inclusive)            beginning of conversation\n"
        "  To (exclusive)              2024-03-05T17:30:00.000+05:30\n"
        "  Messages exported           0\n"
        "  Time zone                   Asia/Kolkata\n"
        "\n"
        "Source\n"
        "  Backup folder               /backups/odd\uFFFDname_second\n"
        "  Device name                 Ana's iPhone\n"
        "  Model                       iPhone12,1\n"
        "  iOS version                 17.4\n"
        "  Serial number               F2LXK0\n"
        "  UDID                        00008030-001A\n"
        "  Backup date                 \n"
        "  Backup encrypted            no\n"
        "  Manifest.plist SHA-256      " + h1 + "\n"
        "  sms.db backup file          3d0d7e5fb2ce288813306e4d4636395e047a3d28\n"
        "  sms.db stored SHA-256       " + h2 + "\n"
        "  sms.db plaintext SHA-256    " + h3 + "\n"
        "  sms.db size (bytes)         1234567\n"
        "\n"
        "Output\n"
        "  PDF                         Messages.pdf\n"
        "  Pages                       2\n"
        "  PDF/A-2b                    yes\n"
        "  PDF SHA-256                 " + hp + "\n"
        "  CSV                         Messages.csv\n"
        "  Attachments included        0\n"
        "  Attachments not in backup   0\n"
        "\n"
        "Exported 2025-03-05 01:37:09 IST (+05:30) with " + std::string(kProduct) + "\n" + closing_lines;
    EXPECT_EQ(read_file(fixture.dir.path() / "Export Report.txt"), expected);
}

// Covers page numbers in place of Bates labels, and attachments that were hashed but not copied.
TEST(Report, PageNumbersAndUncopiedAttachments) {
    JobFixture fixture;
    fixture.conversation = conversation();
    // Three pages numbered from 5 are pages 5, 6 and 7, hence "Page 5" to "Page 7" in the summary.
    fixture.options.numbering = Numbering::pages(5);
    fixture.options.copy_attachments = false;
    messages::Message m;
    // Size and hash are set but `file` is not, as when an export runs with copying off. This must
    // read as "not copied", not as "NOT IN BACKUP". With no MIME type, the "type" line is left
    // out.
    const std::vector<Exhibit> exhibits = {
        {.label = "ATT-0001", .name = "notes.txt", .size = 10, .sha256 = ha, .message = 1}};
    ExportSummary summary{.pages = 3, .attachments_included = 1, .number_first = "Page 5", .number_last = "Page 7",
                          .pdf_sha256 = hp, .pdf_a = true};
    ASSERT_TRUE(export_::testing::write_report(fixture.job(), {m}, exhibits, evidence(false), summary).has_value());

    const std::string report = read_file(fixture.dir.path() / "Export Report.txt");
    EXPECT_NE(report.find("  Page numbers                Page 5 \u2013 Page 7\n"), std::string::npos);
    // The newline before "Attachments" ties the match to the section heading, not to the indented
    // "Attachments included" line. Ending on "Exported " shows that nothing follows the single
    // entry in its section.
    EXPECT_NE(report.find("\nAttachments\n"
                          "  ATT-0001  message #1  notes.txt\n"
                          "      size      10 bytes\n"
                          "      SHA-256   " + ha + "\n"
                          "      file      (not copied; hashed from backup)\n\nExported "),
              std::string::npos)
        << report;
    // This evidence has no write-ahead log, so the note about merging one must not appear.
    EXPECT_EQ(report.find("Note: the backup"), std::string::npos);
}
