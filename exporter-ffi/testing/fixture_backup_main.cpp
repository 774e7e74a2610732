// Writes a small iPhone backup for the interface tests, which see the core
// only through libmessage_core.so and so cannot link the fixture builders.
//
//   qv_ffi_fixture_backup <folder> [password]
//   qv_ffi_fixture_backup --thread <folder> [messages]   (see fixture_modes.h)
//
// Content: Ann (+15550001, in the address book) in a chat of 250 messages,
// the third with a text attachment that the backup holds and the fourth with
// one it lacks; a group chat with Ann and bob@example.com with one message.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/addressbook_fixture.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/sms_fixture.h"
#include "fixture_modes.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc >= 3 && std::string(argv[1]) == "--thread") {
        write_thread_backup(argv[2], argc > 3 ? std::stoi(argv[3]) : 450);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [password]\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    const fs::path scratch = dir.string() + ".parts";
    fs::create_directories(scratch);

    const std::int64_t base_ms = 1'700'000'000'000;
    {
        fixtures::SmsDbBuilder sms(scratch / "sms.db");
        const auto ann = sms.handle("+15550001");
        const auto bob = sms.handle("bob@example.com");
        const auto direct = sms.chat("+15550001", std::nullopt, {ann});
        const auto group = sms.chat("chat123", std::nullopt, {ann, bob});
        sms.begin();
        for (int i = 0; i < 250; ++i) {
            fixtures::MessageRow row;
            row.guid = "m-" + std::to_string(i);
            row.date = fixtures::apple_ns(base_ms + i * 60'000);
            row.text = "message " + std::to_string(i);
            row.is_from_me = i % 2 == 1;
            row.handle_id = row.is_from_me ? 0 : ann;
            row.cache_has_attachments = i == 2 || i == 3;
            const auto id = sms.message(direct, row);
            if (i == 2) sms.attachment(id, "~/Library/SMS/Attachments/ab/02/note.txt", "note.txt", "text/plain", 5);
            if (i == 3) sms.attachment(id, "~/Library/SMS/Attachments/cd/03/gone.txt", std::nullopt, "text/plain", 9);
        }
        fixtures::MessageRow hello;
        hello.guid = "g-1";
        hello.date = fixtures::apple_ns(base_ms);
        hello.text = "hello group";
        hello.handle_id = bob;
        sms.message(group, hello);
        sms.commit();
    }
    {
        fixtures::AddressBookBuilder book(scratch / "AddressBook.sqlitedb");
        const auto person = book.person("Ann", "Archer");
        book.phone(person, "+15550001");
    }

    fixtures::BackupBuilder builder(dir);
    if (argc > 2) builder.encrypted(argv[2]);
    builder.add_file("HomeDomain", "Library/SMS/sms.db", read_file(scratch / "sms.db"))
        .add_file("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", read_file(scratch / "AddressBook.sqlitedb"))
        .add_file("MediaDomain", "Library/SMS/Attachments/ab/02/note.txt", std::string_view("hello"));
    builder.write();
    fs::remove_all(scratch);
    return 0;
} catch (const std::exception& failure) {
    std::fprintf(stderr, "fixture: %s\n", failure.what());
    return 1;
}
