// Writes the backups of the window's benchmarks, which reach the core only
// through libmessage_core.so and so cannot link the fixture builders
// (window_backups.h runs this program for them).
//
//   qv_bench_backups chat <folder> <messages> plain|wrapping [password]
//       One chat with Ann Archer (+15550001), whose messages alternate
//       between her and the owner, one a minute, and her contact card;
//       message i reads "message i" (plain), and every seventh of them goes
//       on with a line that wraps (wrapping). Encrypted when a password is
//       given.
//   qv_bench_backups large <folder> <messages> <pictures>
//       The synthetic large conversation; prints its chat's id and then the
//       backup's folder, a line each.
//   qv_bench_backups long <folder> <length> lines|paragraph
//       <folder>/backup: a conversation of 20 short messages and then one of
//       <length> characters, a forwarded log (lines) or one paragraph.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "fixtures/addressbook_fixture.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/conversation_fixture.h"
#include "fixtures/sms_fixture.h"

namespace fs = std::filesystem;

namespace {

void write_chat_backup(const fs::path& dir, int messages, const std::function<std::string(int)>& text_of,
                       const std::optional<std::string>& password) {
    const fs::path scratch = dir.string() + ".parts";
    fs::create_directories(scratch);
    {
        fixtures::SmsDbBuilder sms(scratch / "sms.db");
        const auto ann = sms.handle("+15550001");
        const auto chat = sms.chat("+15550001", std::nullopt, {ann});
        sms.begin();
        for (int i = 0; i < messages; ++i) {
            fixtures::MessageRow row;
            row.guid = "m-" + std::to_string(i);
            row.date = fixtures::apple_ns(1'700'000'000'000 + i * 60'000LL);
            row.text = text_of(i);
            row.is_from_me = i % 2 == 1;
            row.handle_id = row.is_from_me ? 0 : ann;
            sms.message(chat, row);
        }
        sms.commit();
    }
    {
        fixtures::AddressBookBuilder book(scratch / "AddressBook.sqlitedb");
        book.phone(book.person("Ann", "Archer"), "+15550001");
    }
    fixtures::BackupBuilder builder(dir);
    if (password) builder.encrypted(*password);
    builder.add_file("HomeDomain", "Library/SMS/sms.db", files::read_all(scratch / "sms.db").value())
        .add_file("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                  files::read_all(scratch / "AddressBook.sqlitedb").value());
    builder.write();
    fs::remove_all(scratch);
}

// Words with a line break after every eleventh (a log), or none (a pasted
// document of one paragraph).
std::string forwarded_text(std::size_t length, bool lines) {
    static constexpr const char* kWords[] = {"2024-06-01", "12:00:03", "INFO", "request", "served", "in", "12ms",
                                             "user=ann", "path=/api/v1/messages", "status=200", "cache", "miss"};
    std::string text;
    for (std::size_t i = 0; text.size() < length; ++i) {
        text += kWords[i % std::size(kWords)];
        text += lines && i % 11 == 10 ? '\n' : ' ';
    }
    text.resize(length);
    return text;
}

void write_long_message_backup(const fs::path& root, std::size_t length, bool lines) {
    fs::create_directories(root);
    const auto db_path = root / "sms.db";
    {
        fixtures::SmsDbBuilder db(db_path);
        const std::int64_t contact = db.handle("+15550001111");
        const std::int64_t chat = db.chat("+15550001111", std::nullopt, {contact});
        for (int i = 0; i <= 20; ++i) {
            fixtures::MessageRow row;
            row.guid = "m" + std::to_string(i);
            row.date = fixtures::apple_ns(1741100400000 + i * 60'000);
            row.text = i == 20 ? forwarded_text(length, lines) : "Short message " + std::to_string(i);
            row.is_from_me = i % 2 == 1;
            row.handle_id = contact;
            db.message(chat, row);
        }
    }
    fixtures::BackupBuilder builder(root / "backup");
    builder.add_file("HomeDomain", "Library/SMS/sms.db", files::read_all(db_path).value());
    builder.write();
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s chat <folder> <messages> plain|wrapping [password]\n"
                 "       %s large <folder> <messages> <pictures>\n"
                 "       %s long <folder> <length> lines|paragraph\n",
                 program, program, program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 5) return usage(argv[0]);
    const std::string_view mode = argv[1];
    const fs::path folder = argv[2];
    const std::string_view kind = argv[4];
    if (mode == "chat" && (kind == "plain" || kind == "wrapping") && argc <= 6) {
        const bool wrapping = kind == "wrapping";
        write_chat_backup(
            folder, std::stoi(argv[3]),
            [wrapping](int i) {
                return "message " + std::to_string(i) +
                       (wrapping && i % 7 == 0 ? ", with a longer line of text that wraps" : "");
            },
            argc == 6 ? std::optional<std::string>(argv[5]) : std::nullopt);
        return 0;
    }
    if (mode == "large" && argc == 5) {
        const auto written = fixtures::write_large_conversation(
            folder, {.messages = std::stoul(argv[3]), .pictures = std::stoul(argv[4])});
        std::printf("%lld\n%s\n", static_cast<long long>(written.chat), written.backup.c_str());
        return 0;
    }
    if (mode == "long" && (kind == "lines" || kind == "paragraph") && argc == 5) {
        write_long_message_backup(folder, std::stoul(argv[3]), kind == "lines");
        return 0;
    }
    return usage(argv[0]);
} catch (const std::exception& failure) {
    std::fprintf(stderr, "qv_bench_backups: %s\n", failure.what());
    return 1;
}
