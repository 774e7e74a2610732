// Exports a conversation of 45 short messages with a contact whose name is
// 6,250, 10,000, 50,000, 100,000 and 200,000 characters long (words of a pasted text,
// as a hostile or careless address book may hold). The name is in the
// conversation's title, in every message header and in every page's
// heading; the time should grow in step with the name's length. Reports
// the time, the pages and the peak resident memory (run one case at a time
// with --benchmark_filter to read each case's own peak).
// Run: scripts/bench bench_long_names
#include <benchmark/benchmark.h>

#include <string>

#include "contact_chat_backup.h"
#include "export/export_job.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"
#include "timed_export.h"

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

void BM_ExportWithLongContactName(benchmark::State& state) {
    fixtures::TempDir dir{"bench_long_names"};
    const std::int64_t chat =
        write_contact_chat_backup(dir / "source", long_name(static_cast<std::size_t>(state.range(0))), kMessages,
                                  [](int i) { return "Message " + std::to_string(i) + ": see you at the station at six."; });
    auto session = Session::open(dir / "source" / "backup", std::nullopt, dir / "work").value();
    export_::ExportOptions options;
    options.conversation_id = chat;
    options.time_zone = "America/New_York";
    options.numbering = export_::Numbering::bates("QV", 1, 6);
    export_each_iteration(state, *session, options);
    state.counters["name_chars"] = static_cast<double>(state.range(0));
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
