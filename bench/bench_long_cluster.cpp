// Exports a conversation of 20 short messages in which one text is a single
// grapheme cluster of 100,001 characters ("a" and 100,000 combining acute
// accents, U+0301), against the same export with 100,001 plain letters in
// its place. The text is put in turn in one message, in the contact's name
// (the title, every message header and every page's heading), in the
// matter (the subtitle and every page's heading) and in the Bates prefix
// (every page's label). The cluster should cost no more than a few times
// the plain letters. Reports the time, the pages and the peak resident
// memory (run one case at a time with --benchmark_filter to read each
// case's own peak).
// Run: scripts/bench bench_long_cluster
#include <benchmark/benchmark.h>

#include <string>

#include "contact_chat_backup.h"
#include "export/export_job.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"
#include "timed_export.h"

namespace {

constexpr int kMessages = 20;
constexpr std::size_t kLength = 100'000;

enum Place : std::int64_t { kMessage, kName, kMatter, kBatesPrefix };
enum Kind : std::int64_t { kPlainLetters, kCombiningMarks };

std::string long_text(Kind kind) {
    if (kind == kPlainLetters) return std::string(kLength + 1, 'a');
    std::string text = "a";
    text.reserve(1 + 2 * kLength);
    for (std::size_t i = 0; i < kLength; ++i) text += "\u0301";
    return text;
}

void BM_ExportWithLongText(benchmark::State& state) {
    const auto place = static_cast<Place>(state.range(0));
    const std::string text = long_text(static_cast<Kind>(state.range(1)));
    fixtures::TempDir dir{"bench_long_cluster"};
    const int long_message = place == kMessage ? kMessages / 2 : -1;
    const std::int64_t chat =
        write_contact_chat_backup(dir / "source", place == kName ? text : "Jordan Lee", kMessages, [&](int i) {
            return i == long_message ? text : "Message " + std::to_string(i) + ": see you at six.";
        });
    auto session = Session::open(dir / "source" / "backup", std::nullopt, dir / "work").value();
    export_::ExportOptions options;
    options.conversation_id = chat;
    options.time_zone = "America/New_York";
    options.numbering = export_::Numbering::bates(place == kBatesPrefix ? text : "QV", 1, 6);
    if (place == kMatter) options.matter = text;
    export_each_iteration(state, *session, options);
}
BENCHMARK(BM_ExportWithLongText)
    ->ArgNames({"place", "marks"})
    ->ArgsProduct({{kMessage, kName, kMatter, kBatesPrefix}, {kPlainLetters, kCombiningMarks}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
