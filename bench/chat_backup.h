// A backup folder for the window's benchmarks: one chat with Ann Archer
// (+15550001), whose messages alternate between her and the owner, one a
// minute, and her contact card; encrypted with `password` when given.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "fixtures/addressbook_fixture.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/sms_fixture.h"

// Writes the message and contact databases as ordinary files in a scratch folder, reads both back
// whole, gives them to the backup builder and deletes the scratch folder. Each database builder
// lives in its own block, so it is destroyed before its file is read.
inline void writeChatBackup(const std::filesystem::path& dir, int messages,
                            const std::function<std::string(int)>& textOf,
                            const std::optional<std::string>& password = std::nullopt) {
    namespace fs = std::filesystem;
    // Beside the backup, not inside it: /tmp/b gives /tmp/b.parts.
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
            // The LL makes the product 64-bit; as a 32-bit int it would overflow from i = 35,792.
            row.date = fixtures::apple_ns(1'700'000'000'000 + i * 60'000LL);
            row.text = textOf(i);
            row.is_from_me = i % 2 == 1;
            // Even messages come from Ann and odd ones from the owner, whose rows carry 0 instead
            // of a handle.
            row.handle_id = row.is_from_me ? 0 : ann;
            sms.message(chat, row);
        }
        sms.commit();
    }
    {
        fixtures::AddressBookBuilder book(scratch / "AddressBook.sqlitedb");
        book.phone(book.person("Ann", "Archer"), "+15550001");
    }
    auto contents = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    fixtures::BackupBuilder builder(dir);
    if (password) builder.encrypted(*password);
    builder.add_file("HomeDomain", "Library/SMS/sms.db", contents(scratch / "sms.db"))
        .add_file("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", contents(scratch / "AddressBook.sqlitedb"));
    builder.write();
    fs::remove_all(scratch);
}
