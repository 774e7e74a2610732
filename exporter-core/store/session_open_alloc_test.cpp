// Session::open when an allocation fails part-way: whatever step the
// std::bad_alloc leaves, the exception reaches the caller and the session's
// folder is gone. Runs in a binary of its own, because it replaces the
// global operator new to make one chosen allocation fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "base/file_io.h"
#include "fixtures/addressbook_fixture.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"

namespace {

// Allocations on this thread while counting; the one at which `fail_at`
// reaches zero throws.
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long fail_at = -1;

void* allocate(std::size_t size) {
    if (counting) {
        ++allocations;
        if (fail_at >= 0 && fail_at-- == 0)
            throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

// Every plain form, so that memory is always taken and given back the same way.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

// An encrypted backup with every file the open reads: the manifest database
// to decrypt, sms.db with rows in its log, and an address book.
void write_backup(const fixtures::TempDir& dir) {
    {
        fixtures::SmsDbBuilder db(dir / "phone.db", fixtures::all_optional_columns(), true);
        auto handle = db.handle("+15550001");
        auto chat = db.chat("+15550001", std::nullopt, {handle});
        fixtures::MessageRow row;
        row.guid = "a";
        row.text = "first";
        row.date = fixtures::apple_ns(1678795200000);
        db.message(chat, row);
        db.checkpoint();
        row.guid = "b";
        row.text = "in the log";
        db.message(chat, row);
        db.copy_open_files(dir / "sms.db");
    }
    {
        fixtures::AddressBookBuilder book(dir / "AddressBook.sqlitedb");
        book.phone(book.person("Ann", "Lee"), "+1 555 0001");
    }
    fixtures::BackupBuilder builder(dir / "backup");
    builder.encrypted("pw");
    builder.add_file_from("HomeDomain", "Library/SMS/sms.db", dir / "sms.db");
    builder.add_file_from("HomeDomain", "Library/SMS/sms.db-wal", dir.path().string() + "/sms.db-wal");
    builder.add_file_from("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", dir / "AddressBook.sqlitedb");
    builder.write();
}

// The names in `path`, which is then emptied for the next attempt.
std::vector<std::string> take_entries(const fs::path& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
        fs::remove_all(entry.path());
    }
    return names;
}

TEST(SessionOpenFailures, AnAllocationFailingAnywhereInOpenLeavesNoFolder) {
    fixtures::TempDir dir("qv-open-failures");
    write_backup(dir);
    const fs::path work_root = dir / "work";
    fs::create_directories(work_root);

    // How many allocations a successful open makes.
    counting = true;
    allocations = 0;
    auto whole = Session::open(dir / "backup", std::string("pw"), work_root);
    counting = false;
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_EQ((*whole)->conversations()->size(), 1u);
    const long total = allocations;
    whole->reset();
    ASSERT_TRUE(take_entries(work_root).empty());

    // Fail one allocation at points spread over the whole open.
    const long step = std::max(1L, total / 80);
    int thrown = 0;
    for (long n = 0; n < total; n += step) {
        counting = true;
        allocations = 0;
        fail_at = n;
        try {
            auto session = Session::open(dir / "backup", std::string("pw"), work_root);
            counting = false;
            fail_at = -1;
            // A failure that the open caught as an error, or none at all
            // (the address book is optional): the folder goes with the session.
        } catch (const std::bad_alloc&) {
            counting = false;
            fail_at = -1;
            ++thrown;
        }
        EXPECT_EQ(take_entries(work_root), std::vector<std::string>{}) << "failing allocation " << n << " of " << total;
    }
    EXPECT_GT(thrown, 0);
}

}  // namespace
