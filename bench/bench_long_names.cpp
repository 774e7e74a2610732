// Exports a conversation of 45 short messages with a contact whose name is
// 6,250, 10,000, 50,000, 100,000 and 200,000 characters long (words of a pasted text,
// as a hostile or careless address book may hold). The name is in the
// conversation's title, in every message header and in every page's
// heading; the time should grow in step with the name's length. Reports
// the time, the pages and the peak resident memory (run one case at a time
// with --benchmark_filter to read each case's own peak).
// Run: scripts/bench bench_long_names
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <string>

#include "base/file_io.h"
#include "export/export_job.h"
#include "fixtures/addressbook_fixture.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"

namespace {

constexpr int kMessages = 45;

std::string long_name(std::size_t length) {
    static constexpr const char* kWords[] = {"Alexandra", "Okonkwo", "de", "la", "Fontaine", "Ng", "Villanueva"};
    std::string name;
    for (std::size_t i = 0; name.size() < length; ++i) {
        name += kWords[i % std::size(kWords)];
        name += ' ';
    }
    name.resize(length);
    return name;
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A backup whose one conversation holds kMessages messages with a contact
// named `name`, alternately sent and received.
std::int64_t write_backup(const std::filesystem::path& dir, const std::string& name) {
    std::filesystem::create_directories(dir);
    const auto db_path = dir / "sms.db";
    const auto book_path = dir / "AddressBook.sqlitedb";
    std::int64_t chat = 0;
    {
        fixtures::SmsDbBuilder db(db_path);
        const std::int64_t contact = db.handle("+15550001111");
        chat = db.chat("+15550001111", std::nullopt, {contact});
        for (int i = 0; i < kMessages; ++i) {
            fixtures::MessageRow row;
            row.guid = "m" + std::to_string(i);
            row.date = fixtures::apple_ns(1741100400000 + i * 60'000);
            row.text = "Message " + std::to_string(i) + ": see you at the station at six.";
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

void BM_ExportWithLongContactName(benchmark::State& state) {
    fixtures::TempDir dir{"bench_long_names"};
    const std::int64_t chat = write_backup(dir / "source", long_name(static_cast<std::size_t>(state.range(0))));
    auto session = Session::open(dir / "source" / "backup", std::nullopt, dir / "work").value();
    export_::ExportOptions options;
    options.conversation_id = chat;
    options.time_zone = "America/New_York";
    options.numbering = export_::Numbering::bates("QV", 1, 6);
    std::atomic<bool> cancel{false};
    std::uint32_t pages = 0;
    for (auto _ : state) {
        fixtures::TempDir destination{"bench_long_names_out"};
        auto summary =
            export_::export_(*session, options, destination.path(), nullptr, [](export_::ExportProgress) {}, cancel);
        if (!summary) {
            state.SkipWithError(summary.error().display().c_str());
            return;
        }
        pages = summary->pages;
    }
    state.counters["pages"] = pages;
    state.counters["name_chars"] = static_cast<double>(state.range(0));
    state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_ExportWithLongContactName)
    ->Arg(6'250)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
