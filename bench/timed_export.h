// The timed loop of the export's benchmarks: the conversation `options`
// names, exported from `session` once an iteration, each into a new folder.
// Sets the counters "pages" and "peak_rss_mib" and returns the last
// export's summary; an export that fails ends the case with its error
// (none returned).
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <optional>
#include <utility>

#include "export/export_job.h"
#include "fixtures/temp_dir.h"
#include "peak_memory.h"
#include "store/session.h"

inline std::optional<export_::ExportSummary> export_each_iteration(benchmark::State& state, Session& session,
                                                                   const export_::ExportOptions& options) {
    std::atomic<bool> cancel{false};
    std::optional<export_::ExportSummary> last;
    for (auto _ : state) {
        fixtures::TempDir destination{"bench_export_out"};
        auto summary =
            export_::export_(session, options, destination.path(), nullptr, [](export_::ExportProgress) {}, cancel);
        if (!summary) {
            state.SkipWithError(summary.error().display().c_str());
            return std::nullopt;
        }
        last = std::move(*summary);
    }
    state.counters["pages"] = last ? last->pages : 0;
    state.counters["peak_rss_mib"] = peak_rss_mib();
    return last;
}
