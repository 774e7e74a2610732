// The backup of the thread mode of qv_ffi_fixture_backup: conversations to
// read in the window, page by page, with every kind of row and attachment.
#include "fixture_modes.h"

#include <cstring>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/addressbook_fixture.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/heic_pictures.h"
#include "fixtures/pictures.h"
#include "fixtures/sms_fixture.h"

namespace fs = std::filesystem;

namespace {

// Unix times here are in milliseconds; row and reaction turn them into the database's own unit
// through apple_ns.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
// 2025-03-04 09:00 UTC.
constexpr std::int64_t kBase = 1'741'078'800'000;

// Binary mode keeps the database bytes unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the common part of a message; callers set the rarer fields on the result. An absent time
// leaves the date empty. When from_me is true the handle is dropped and 0 is stored, which is why
// callers pass {} or 0 for their own messages.
fixtures::MessageRow row(std::string guid, std::optional<std::int64_t> unix_ms, std::optional<std::string> text,
                         std::int64_t handle, bool from_me, std::string service = "iMessage") {
    fixtures::MessageRow out;
    out.guid = std::move(guid);
    out.date = unix_ms ? std::optional(fixtures::apple_ns(*unix_ms)) : std::nullopt;
    out.text = std::move(text);
    out.is_from_me = from_me;
    out.handle_id = from_me ? 0 : handle;
    out.service = std::move(service);
    return out;
}

// A reaction is a message without text that points at its target by guid: a target of "w-6" is
// stored as "p:0/w-6". The target must be the guid given to row, or the reaction matches nothing.
fixtures::MessageRow reaction(std::string guid, std::int64_t unix_ms, std::int64_t type, const std::string& target,
                              std::int64_t handle, bool from_me) {
    auto out = row(std::move(guid), unix_ms, std::nullopt, handle, from_me);
    out.associated_message_type = type;
    out.associated_message_guid = "p:0/" + target;
    return out;
}

// A 64 by 96 HEIC of a gradient, stored with the instruction to turn it 90
// degrees clockwise: shown 96 wide and 64 high.
std::string heic_picture() {
    const std::vector<std::uint8_t> bytes = fixtures::heic_bytes({
        .width = 64,
        .height = 96,
        .fill = [](std::uint32_t y, std::span<std::uint8_t> line) {
            // Each line holds three bytes a pixel, and the 64 here must equal the width above. The
            // largest values are 40 + 63 * 3 = 229 and 100 + 95 = 195, so the casts lose nothing.
            for (std::size_t x = 0; x < 64; ++x) {
                line[x * 3] = static_cast<std::uint8_t>(40 + x * 3);
                line[x * 3 + 1] = static_cast<std::uint8_t>(100 + y);
                line[x * 3 + 2] = 200;
            }
        },
        .turned_clockwise = true,
    });
    return std::string(bytes.begin(), bytes.end());
}

// A PNG whose header claims 30000 by 30000 pixels, followed by a few bytes of
// image data: what a decompression bomb looks like to a decoder's first look.
std::string png_bomb() {
    // The CRC-32 that PNG requires, computed bit by bit. Subtracting the low bit from 0 gives a
    // mask of all ones or all zeros, so the polynomial is applied only when that bit is set.
    auto crc = [](const std::string& data) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char byte : data) {
            c ^= byte;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its integers with the highest byte first.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The length counts the data alone, while the checksum covers the type and the data. IEND
    // therefore has length 0 but still a checksum over its four letters.
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    // The explicit length 5 is needed because the literal contains zero bytes; without it the
    // string would end after two bytes, and the header would be 10 bytes long instead of the 13
    // that PNG demands.
    std::string header = be32(30000) + be32(30000) + std::string("\x08\x06\x00\x00\x00", 5);
    // A zlib stream of stored zeros, cut short.
    std::string data("\x78\x01\x00\x00\x10\xff\xef", 7);
    // At four bytes a pixel the claimed picture would unpack to 3.6 billion bytes, and only these
    // 4096 are supplied. The chunks around them still have correct lengths and checksums.
    data.append(4096, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", "");
}

}  // namespace

// The HEVC encoder keeps a block for the life of the process; the tool runs
// under LeakSanitizer in the tests.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
// Keeps LeakSanitizer from printing the list of matched suppressions. The runtime finds both
// functions by their exact names, hence the C linkage.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

// Builds the two databases as real files in a scratch folder beside the backup, then reads them
// back as bytes for the backup builder. Attachments go to the builder while the message rows are
// made, so each row and its file agree. A failure part way leaves the scratch folder behind.
void write_thread_backup(const fs::path& dir, int count) {
    const fs::path scratch = dir.string() + ".parts";
    fs::create_directories(scratch);
    fixtures::BackupBuilder builder(dir);
    builder.device({.device_name = "Ann's iPhone"});
    {
        // The enclosing block destroys this builder before sms.db is read back below; keep that
        // order when moving code.
        fixtures::SmsDbBuilder sms(scratch / "sms.db");
        const auto ann = sms.handle("+15550001");
        const auto bob = sms.handle("bob@example.com");
        const auto chloe = sms.handle("+15550003");
        const auto dan = sms.handle("+15550004");
        const auto mom = sms.handle("+15550005");
        sms.begin();

        // Ann: `count` messages a minute apart, "message 0" the oldest; the
        // newest replies to the oldest.
        const auto direct = sms.chat("+15550001", std::nullopt, {ann});
        for (int i = 0; i < count; ++i) {
            // Sender changes every three messages: 0 to 2 are from Ann, 3 to 5 are own, 6 to 8 are
            // from Ann again.
            auto message = row("t-" + std::to_string(i), kBase + i * kMinute, "message " + std::to_string(i), ann,
                               (i / 3) % 2 == 1);
            // With a count of 1 the oldest message is also the newest, and the second test keeps
            // it from replying to itself.
            if (i == count - 1 && i > 0) message.thread_originator_guid = "t-0";
            sms.message(direct, message);
        }

        // A group with every kind of row.
        const auto group = sms.chat("chat900", std::string("Weekend plans"), {ann, bob, chloe});
        // 2025-03-04 plus 2 days less 365 gives 2024-03-06; day2 below is 2025-03-24 and day3 the
        // day after.
        const std::int64_t day1 = kBase + 2 * kDay - 365 * kDay;  // a day of the previous year
        const std::int64_t day2 = kBase + 20 * kDay;
        const std::int64_t day3 = day2 + kDay;
        std::vector<fixtures::MessageRow> rows;
        rows.push_back(row("w-1", day1, "Last year's picnic was the best", ann, false));
        // A row without text that carries the group's title instead, equal to the name given to
        // the chat.
        auto named = row("w-2", day2, std::nullopt, ann, false);
        named.item_type = 2;
        named.group_title = "Weekend plans";
        rows.push_back(named);
        rows.push_back(row("w-3", day2 + kMinute, "Who's coming on Saturday?", ann, false));
        rows.push_back(row("w-4", day2 + 2 * kMinute, "I can bring the tent and two chairs.", ann, false));
        rows.push_back(row("w-5", day2 + 3 * kMinute, "Me! 🙋", bob, false));
        rows.push_back(row("w-6", day2 + 4 * kMinute, "Count me in. Leaving around nine?", {}, true));
        auto reply = row("w-7", day2 + 5 * kMinute, "Nine works. I'll drive.", chloe, false);
        reply.thread_originator_guid = "w-6";
        rows.push_back(reply);
        auto edited = row("w-8", day2 + 30 * kMinute, "Route: https://maps.example.com/directions/from/the-old-mill-road/to/lakeside-campground-north-entrance?via=route-12&avoid=tolls&mode=driving&session=8f3a9c2e7b1d4f6a", {}, true);
        // The edit is stamped one minute after sending; the unsent row below gets its retraction
        // stamp the same way and has no text left.
        edited.date_edited = fixtures::apple_ns(day2 + 31 * kMinute);
        rows.push_back(edited);
        auto unsent = row("w-9", day2 + 32 * kMinute, std::nullopt, {}, true);
        unsent.date_retracted = fixtures::apple_ns(day2 + 33 * kMinute);
        rows.push_back(unsent);
        rows.push_back(row("w-10", day2 + 34 * kMinute, "مرحبا! سأحضر الخبز والقهوة صباح السبت.", chloe, false));
        rows.push_back(row("w-11", day2 + 35 * kMinute, "<b>bold?</b> <img src=\"http://127.0.0.1:9/p.png\"> stays text", bob, false));
        auto own_reply = row("w-12", day3, "Don't forget the map", {}, true, "SMS");
        // Replies to a message of the previous day, and by SMS where the earlier rows use the
        // default service.
        own_reply.thread_originator_guid = "w-5";
        rows.push_back(own_reply);
        rows.push_back(row("w-13", day3 + kMinute, "Packing list sent to everyone by SMS.", {}, true, "SMS"));
        // Reactions are inserted after all the rows, so their targets already exist. Insertion
        // order thus differs from date order: wr-1 is dated day2 but follows w-13 of day3.
        for (const auto& message : rows) sms.message(group, message);
        sms.message(group, reaction("wr-1", day2 + 6 * kMinute, 2000, "w-6", ann, false));
        sms.message(group, reaction("wr-2", day2 + 6 * kMinute, 2003, "w-6", bob, false));
        sms.message(group, reaction("wr-3", day2 + 7 * kMinute, 2001, "w-7", 0, true));
        sms.message(group, reaction("wr-4", day3 + 2 * kMinute, 2004, "w-13", chloe, false));

        // Dan: one attachment of each kind.
        const auto files = sms.chat("+15550004", std::nullopt, {dan});
        struct File {
            std::string name;
            std::optional<std::string> transfer;
            std::optional<std::string> mime;
            std::optional<std::string> content;  // absent: not in the backup
        };
        // Kept in a variable because the string below needs begin and end of the same vector.
        const auto jpeg = fixtures::jpeg_picture(1600, 1200, 230, 140, 60);
        // Contents with zero bytes inside are given an explicit length, or they would be cut at
        // the first one. The program's signature is split into two literals because the letter E
        // would otherwise be read as another hex digit of the escape before it.
        std::vector<File> list = {
            {"clip.MOV", "clip.MOV", "video/quicktime", std::nullopt},
            {"report.pdf", "report.pdf", "application/pdf", std::string("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n")},
            {"IMG_0002.HEIC", "IMG_0002.HEIC", "image/heic", heic_picture()},
            {"photo.jpg", "photo.jpg", "image/jpeg", std::string(jpeg.begin(), jpeg.end())},
            {"card.vcf", "card.vcf", "text/vcard", std::string("BEGIN:VCARD\nVERSION:3.0\nFN:Dan Brooks\nEND:VCARD\n")},
            {"memo.amr", "memo.amr", "audio/amr", std::string("#!AMR\n") + std::string(64, '\x3c')},
            {"archive.zip", "archive.zip", "application/zip", std::string("PK\x03\x04\x14\0\0\0\0\0", 10) + std::string(20, '\0') + "a.txt"},
            {"notes", std::nullopt, std::nullopt, std::string("plain notes\n")},
            {"gone.jpg", "gone.jpg", "image/jpeg", std::nullopt},
            {"bomb.png", "bomb.png", "image/png", png_bomb()},
            {"setup.sh", "setup.sh", "application/x-sh", std::string("#!/bin/sh\necho hello\n")},
            {"invoice.pdf", "invoice.pdf", "application/pdf", std::string("\x7f" "ELF\x02\x01\x01\0", 8) + std::string(120, '\0')},
        };
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& file = list[i];
            // Attachments come an hour apart, in list order, from alternating senders, with Dan
            // first.
            auto message = row("f-" + std::to_string(i), kBase + 30 * kDay + static_cast<std::int64_t>(i) * kHour,
                               std::nullopt, dan, i % 2 == 1);
            message.cache_has_attachments = true;
            const auto id = sms.message(files, message);
            // The folder number keeps each path distinct: the first file goes under 10, the
            // twelfth under 21. The database row and the backup must use this same path, the row
            // with "~/" before it.
            const std::string stored = "Library/SMS/Attachments/" + std::to_string(10 + i) + "/" + file.name;
            // Files with content report their true size; an absent one has nothing to measure, so
            // its row claims an arbitrary size.
            const auto size = file.content ? static_cast<std::int64_t>(file.content->size()) : 1'234'567;
            sms.attachment(id, "~/" + stored, file.transfer, file.mime, size);
            // Without content the row stands alone and names a file the backup does not hold, as
            // for clip.MOV and gone.jpg.
            if (file.content) builder.add_file("MediaDomain", stored, std::string_view(*file.content));
        }

        // Small ones for the list: one message by SMS, two without a service.
        const auto mother = sms.chat("+15550005", std::nullopt, {mom}, "SMS");
        sms.message(mother, row("s-1", kBase - kDay, "Call me when you land", mom, false, "SMS"));
        // The empty service has to be passed to the chat and to each row, since row would
        // otherwise fill in "iMessage".
        const auto plain = sms.chat("bob@example.com", std::nullopt, {bob}, "");
        sms.message(plain, row("p-1", kBase - 2 * kDay, "Two messages here", bob, false, ""));
        sms.message(plain, row("p-2", kBase - 2 * kDay + kMinute, "and this one", {}, true, ""));
        sms.commit();
    }
    {
        // Bob gets no entry, so his address has no name to go with it, and Mom has no last name.
        fixtures::AddressBookBuilder book(scratch / "AddressBook.sqlitedb");
        book.phone(book.person("Ann", "Archer"), "+15550001");
        book.phone(book.person("Chloé", "Dubois"), "+15550003");
        book.phone(book.person("Dan", "Brooks"), "+15550004");
        book.phone(book.person("Mom", std::nullopt), "+15550005");
    }
    // Runs after both database blocks have closed and before the scratch folder is removed, since
    // the bytes come from there.
    builder.add_file("HomeDomain", "Library/SMS/sms.db", read_file(scratch / "sms.db"))
        .add_file("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                  read_file(scratch / "AddressBook.sqlitedb"));
    builder.write();
    fs::remove_all(scratch);
}
