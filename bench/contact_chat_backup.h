// A backup folder for the export's benchmarks: in `dir`/backup, one
// conversation of `messages` messages with a contact named `name`
// (+15550001111), alternately received and sent a minute apart, the text of
// message i being `text_of(i)`. Its databases are left in `dir`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/file_io.h"
#include "fixtures/addressbook_fixture.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/sms_fixture.h"

// Returns the conversation's id.
inline std::int64_t write_contact_chat_backup(const std::filesystem::path& dir, const std::string& name,
                                              int messages, const std::function<std::string(int)>& text_of) {
    std::filesystem::create_directories(dir);
    const auto db_path = dir / "sms.db";
    const auto book_path = dir / "AddressBook.sqlitedb";
    std::int64_t chat = 0;
    {
        fixtures::SmsDbBuilder db(db_path);
        const std::int64_t contact = db.handle("+15550001111");
        chat = db.chat("+15550001111", std::nullopt, {contact});
        for (int i = 0; i < messages; ++i) {
            fixtures::MessageRow row;
            row.guid = "m" + std::to_string(i);
            row.date = fixtures::apple_ns(1741100400000 + i * 60'000);
            row.text = text_of(i);
            row.is_from_me = i % 2 == 1;
            row.handle_id = contact;
            db.message(chat, row);
        }
    }
    {
        fixtures::AddressBookBuilder book(book_path);
        book.phone(book.person(name, std::nullopt), "+15550001111");
    }
    fixtures::BackupBuilder builder(dir / "backup");
    builder.add_file("HomeDomain", "Library/SMS/sms.db", files::read_all(db_path).value());
    builder.add_file("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", files::read_all(book_path).value());
    builder.write();
    return chat;
}
