// A character the PDF writer refuses, in any text an export draws: the
// export still writes every page it reports, the PDF shows a replacement
// character, and the CSV and the report keep the character as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/file_io.h"
#include "export/export_job.h"
#include "export/pdf/drawable_text.h"
#include "fixtures/export_job.h"
#include "fixtures/addressbook_fixture.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/pictures.h"
#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"

namespace export_ {
namespace {

namespace fs = std::filesystem;
using fixtures::MessageRow;

// The conversation's clock starts here; message i is dated i minutes later, so the dates rise with
// the index and message 59 is the latest.
constexpr std::int64_t kT0 = 1741100400000;  // 2025-03-04 10:00 EST
constexpr std::int64_t kMinute = 60'000;
// Enough bubbles to run past one page, which the test relies on when it expects more than one page
// in the summary.
constexpr std::size_t kMessages = 60;
// Stands only in message 59, so finding it in the PDF's text shows that the export drew the
// conversation to its end.
constexpr std::string_view kLastText = "The last message of the conversation";

// Returns what the command writes to standard output. The exit status is dropped and a pipe that
// cannot be opened gives an empty text, so callers must compare the output itself; error output is
// seen only if the command redirects it.
std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The first five are stored in the backup that write_backup makes; the last three reach the export
// through ExportOptions.
enum class Field { MessageText, ContactName, ChatTitle, Handle, AttachmentName, BatesPrefix, Matter, PreparedBy };

// The texts of one conversation, and the options of its export; `field`
// holds `odd` in the middle of its ordinary text.
struct Texts {
    std::string message = "The second message";
    std::string contact = "Ana";
    std::string title = "Trip plans";
    std::string handle = "ana@example.com";
    std::string attachment = "photo.jpg";
    std::string bates_prefix = "QV";
    // This and prepared_by must hold a value by default, because texts_with dereferences them to
    // insert the odd text.
    std::optional<std::string> matter = "Doe v. Roe";
    std::optional<std::string> prepared_by = "Pat";
};

Texts texts_with(Field field, const std::string& odd) {
    Texts t;
    // Inserts at half the byte length, so the odd text has ordinary text on both sides: "Ana" has
    // 3 bytes, 3 / 2 = 1, giving "A", the odd text, "na". The defaults are plain ASCII, so the cut
    // cannot split a character.
    auto mark = [&](std::string& text) { text.insert(text.size() / 2, odd); };
    switch (field) {
    case Field::MessageText: mark(t.message); break;
    case Field::ContactName: mark(t.contact); break;
    case Field::ChatTitle: mark(t.title); break;
    case Field::Handle: mark(t.handle); break;
    case Field::AttachmentName: mark(t.attachment); break;
    case Field::BatesPrefix: mark(t.bates_prefix); break;
    case Field::Matter: mark(*t.matter); break;
    case Field::PreparedBy: mark(*t.prepared_by); break;
    }
    return t;
}

// A conversation of several pages with Ana; her second message carries a
// picture.
fs::path write_backup(const fs::path& dir, const Texts& t, std::int64_t& chat) {
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    {
        // The builder lives in a block of its own, so it is gone before sms.db is read back as
        // bytes for the backup.
        fixtures::SmsDbBuilder db(scratch / "sms.db");
        const std::int64_t ana = db.handle(t.handle);
        chat = db.chat(t.handle, t.title, {ana});
        db.begin();
        for (std::size_t i = 0; i < kMessages; ++i) {
            MessageRow row;
            row.guid = "m" + std::to_string(i);
            row.date = fixtures::apple_ns(kT0 + static_cast<std::int64_t>(i) * kMinute);
            row.text = i == 1 ? t.message
                       : i + 1 == kMessages
                           ? std::string(kLastText)
                           : "Message " + std::to_string(i) + " with a few words to fill its bubble";
            // Messages 0, 3, 6 and so on are the owner's. Message 1, which carries the odd text
            // and the picture, is Ana's (1 % 3 = 1), and so is the last one (59 % 3 = 2).
            row.is_from_me = i % 3 == 0;
            row.handle_id = row.is_from_me ? 0 : ana;
            // Set on the same message that gets the attachment row below; the flag and the row
            // have to agree.
            row.cache_has_attachments = i == 1;
            const std::int64_t id = db.message(chat, row);
            if (i == 1)
                db.attachment(id, "~/Library/SMS/Attachments/ab/01/IMG_0001.JPG", t.attachment, "image/jpeg", 0);
        }
        db.commit();
    }
    {
        fixtures::AddressBookBuilder book(scratch / "AddressBook.sqlitedb");
        // The contact is stored with the very handle the chat uses, odd text included, so the two
        // still match when the handle is the field under test.
        book.email(book.person(t.contact, std::nullopt), t.handle);
    }
    fixtures::BackupBuilder builder(dir / "backup");
    builder.add_file("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                     *files::read_all(scratch / "AddressBook.sqlitedb"));
    builder.add_file("HomeDomain", "Library/SMS/sms.db", *files::read_all(scratch / "sms.db"));
    // Same path as the attachment row's filename, without its "~/". The path stays ordinary in
    // every case; only the attachment's display name can carry the odd text.
    builder.add_file("MediaDomain", "Library/SMS/Attachments/ab/01/IMG_0001.JPG",
                     fixtures::jpeg_picture(64, 48, 200, 80, 40));
    builder.write();
    fs::remove_all(scratch);
    return dir / "backup";
}

TEST(UndrawableTextExport, EveryPlannedPageIsWrittenAndTheOtherFilesKeepTheCharacter) {
    // Apart from the last row these are Unicode noncharacters: well-formed in UTF-8, in three
    // bytes or four, yet not meant as text. The last row is not even well-formed, so it takes
    // another way to being refused.
    const struct {
        Field field;
        std::string odd;
    } cases[] = {
        {Field::MessageText, "\uFFFF"},
        {Field::ContactName, "\uFDD0"},
        {Field::ChatTitle, "\uFFFE"},
        {Field::Handle, "\U0001FFFF"},
        {Field::AttachmentName, "\U0010FFFE"},
        {Field::BatesPrefix, "\uFDEF"},
        {Field::Matter, "\U0010FFFF"},
        {Field::PreparedBy, "\U0008FFFE"},
        {Field::MessageText, "\U000EFFFF"},
        // Not UTF-8 at all (an encoded surrogate): the options come from outside.
        {Field::Matter, "\xED\xA0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "field " << static_cast<int>(c.field) << ", odd text "
                                          << ::testing::PrintToString(c.odd));
        // Each case gets a fresh folder, so no backup, work file or export of an earlier case can
        // satisfy its checks.
        fixtures::TempDir dir("undrawable-export");
        const Texts texts = texts_with(c.field, c.odd);
        std::int64_t chat = 0;
        const fs::path backup = write_backup(dir.path(), texts, chat);
        auto session = Session::open(backup, std::nullopt, dir.path() / "work");
        // A failed ASSERT leaves the whole test, and the remaining cases do not run; the EXPECT
        // checks further down let the loop go on.
        ASSERT_TRUE(session) << session.error();

        ExportOptions options;
        options.conversation_id = chat;
        options.time_zone = "America/New_York";
        options.numbering = Numbering::bates(texts.bates_prefix, 1, 6);
        options.matter = texts.matter;
        options.prepared_by = texts.prepared_by;
        std::atomic<bool> cancel{false};
        auto summary = export_(**session, options, dir.path() / "out", nullptr, [](ExportProgress) {}, cancel);
        ASSERT_TRUE(summary) << summary.error();
        EXPECT_GT(summary->pages, 1u);

        // What an outside reader finds in the file: every page, every message.
        const std::string pdf = "'" + summary->pdf_path.string() + "'";
        // sed keeps just the number after "Pages:", so for a summary of 4 pages the expected
        // output is "4" and a newline. A missing tool or an unreadable PDF gives no number and
        // fails the comparison.
        EXPECT_EQ(run_command("pdfinfo " + pdf + " | sed -n 's/^Pages: *//p'"),
                  std::to_string(summary->pages) + "\n");
        const std::string text = run_command("pdftotext -enc UTF-8 " + pdf + " -");
        EXPECT_NE(text.find(kLastText), std::string::npos) << text;
        EXPECT_NE(text.find("\uFFFD"), std::string::npos) << text;
        ASSERT_TRUE(summary->number_last);
        // The last page's number contains the Bates prefix, so it is put through the same
        // replacement as the drawn text before it is looked for.
        EXPECT_NE(text.find(pdf::drawable_text(*summary->number_last)), std::string::npos) << text;

        const std::string csv = testing::read_file(summary->folder / "Messages.csv");
        const std::string report = testing::read_file(summary->folder / "Export Report.txt");
        // The two files are searched as one text: the odd bytes must survive unchanged in at least
        // one of them, not in both.
        EXPECT_NE((csv + report).find(c.odd), std::string::npos);
        EXPECT_NE(report.find(fmt::format("  {:<28}{}\n", "Pages", summary->pages)), std::string::npos) << report;
        // grep counts the lines that do not end in ": OK", warnings included, so "0" means every
        // listed file matched its checksum. If the cd fails, nothing is printed and the comparison
        // fails too.
        EXPECT_EQ(
            run_command("cd '" + summary->folder.string() + "' && sha256sum -c SHA256SUMS 2>&1 | grep -vc ': OK$'"),
            "0\n");
    }
}

}  // namespace
}  // namespace export_
