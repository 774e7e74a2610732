// Lays out one message of 100,000 and of 1,000,000 characters without a
// space (a pasted document or encoded blob) as the export does, in a bubble
// of 0.66 of the Letter content width; and exports a conversation whose one
// message is 2 MB of such text. Reports the time, the lines or pages and
// the peak resident memory (run one case at a time with
// --benchmark_filter to read each case's own peak).
// Run: scripts/bench bench_long_text
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/file_io.h"
#include "export/export_job.h"
#include "export/pdf/export_fonts.h"
#include "export/pdf/layout.h"
#include "export/pdf/typesetter.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"
#include "peak_memory.h"
#include "store/session.h"
#include "timed_export.h"

namespace {

// Letters and digits in a fixed pseudo-random order: no break opportunity
// anywhere, so every line is broken inside the one word.
std::string unbroken_text(std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text(length, ' ');
    std::uint32_t state = 12345;
    for (char& c : text) {
        state = state * 1664525u + 1013904223u;
        c = kAlphabet[(state >> 16) % (sizeof kAlphabet - 1)];
    }
    return text;
}

void BM_LayoutUnbrokenMessage(benchmark::State& state) {
    const std::string text = unbroken_text(static_cast<std::size_t>(state.range(0)));
    pdf::Typesetter typesetter = pdf::export_typesetter().value();
    std::size_t lines = 0;
    for (auto _ : state) {
        const pdf::Span span{text, 10.5f, {24, 24, 27}};
        pdf::Text laid = typesetter.spans(std::span(&span, 1), 0.66f * 512);
        lines = laid.line_count();
        benchmark::DoNotOptimize(laid);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_LayoutUnbrokenMessage)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A backup whose one conversation holds one message: `text`.
std::int64_t write_one_message_backup(const std::filesystem::path& dir, const std::string& text) {
    std::filesystem::create_directories(dir);
    const auto db_path = dir / "sms.db";
    std::int64_t chat = 0;
    {
        fixtures::SmsDbBuilder db(db_path);
        const std::int64_t contact = db.handle("+15550001111");
        chat = db.chat("+15550001111", std::nullopt, {contact});
        fixtures::MessageRow row;
        row.guid = "pasted";
        row.date = fixtures::apple_ns(1741100400000);
        row.text = text;
        row.handle_id = contact;
        db.message(chat, row);
    }
    fixtures::BackupBuilder builder(dir / "backup");
    builder.add_file("HomeDomain", "Library/SMS/sms.db", files::read_all(db_path).value());
    builder.write();
    return chat;
}

void BM_ExportUnbrokenMessage(benchmark::State& state) {
    fixtures::TempDir dir{"bench_long_text"};
    const std::int64_t chat = write_one_message_backup(dir / "source", unbroken_text(static_cast<std::size_t>(state.range(0))));
    auto session = Session::open(dir / "source" / "backup", std::nullopt, dir / "work").value();
    export_::ExportOptions options;
    options.conversation_id = chat;
    options.time_zone = "America/New_York";
    options.numbering = export_::Numbering::bates("QV", 1, 6);
    const auto last = export_each_iteration(state, *session, options);
    if (last) state.counters["pdf_a"] = last->pdf_a ? 1 : 0;
}
BENCHMARK(BM_ExportUnbrokenMessage)->Arg(2'000'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
