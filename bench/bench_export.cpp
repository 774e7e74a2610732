// A whole export of a synthetic conversation: 10,000, 20,000 and 100,000
// messages, without pictures and with one picture message in twenty, each
// shown from a 1400-pixel JPEG preview. Reports the time of each phase, the
// longest time without a progress report (the window's bar stands still
// that long; it should stay under a second), how far the writing phase's
// bar strays from its share of the phase's time (`writing_stray`: 0 when it
// moves evenly, 1 when it stands at 0 to the end and then jumps), and the peak
// resident memory of the process (run one case at a time with
// --benchmark_filter to read each case's own peak), and the peak of the
// export alone: the kernel's peak is reset just before it starts, after
// the synthetic backup was made and its memory handed back. `cpu_s` is the
// user and system time of all the export's threads, to set beside
// bench_export_floor's.
//   scripts/bench bench_export --benchmark_filter='Export/10000/0/'
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "export/export_job.h"
#include "fixtures/conversation_fixture.h"
#include "fixtures/pictures.h"
#include "fixtures/temp_dir.h"
#include "peak_memory.h"
#include "store/session.h"

namespace {

namespace fs = std::filesystem;

// Hands back the same 1400 by 1050 JPEG for every picture, as a platform
// previewer would for a phone photo.
class FixedPreviewer : public export_::ImagePreviewer {
public:
    FixedPreviewer() : jpeg_(fixtures::jpeg_picture(1400, 1050, 90, 140, 200)) {}
    std::optional<std::vector<std::uint8_t>> preview_jpeg(const fs::path&, std::uint32_t) override { return jpeg_; }

private:
    std::vector<std::uint8_t> jpeg_;
};

struct Source {
    fixtures::TempDir dir{"bench_export"};
    fixtures::SampleConversation conversation;
    std::unique_ptr<Session> session;

    Source(std::size_t messages, std::size_t pictures) {
        conversation = fixtures::write_large_conversation(dir / "source", {.messages = messages, .pictures = pictures});
        session = Session::open(conversation.backup, std::nullopt, dir / "work").value();
    }
};

Source& source(std::size_t messages, std::size_t pictures) {
    static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<Source>> sources;
    auto& slot = sources[{messages, pictures}];
    if (!slot)
        slot = std::make_unique<Source>(messages, pictures);
    return *slot;
}

// The resident memory's peak since the last reset, from /proc; 0 when the
// kernel does not say.
double recent_peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// User and system time of the whole process, every thread's.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void reset_peak_rss() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_Export(benchmark::State& state) {
    const auto messages = static_cast<std::size_t>(state.range(0));
    const auto pictures = static_cast<std::size_t>(state.range(1));
    Source& src = source(messages, pictures);
    FixedPreviewer previewer;
    export_::ExportOptions options;
    options.conversation_id = src.conversation.chat;
    options.time_zone = "America/New_York";
    options.numbering = export_::Numbering::bates("QV", 1, 6);
    std::atomic<bool> cancel{false};

    using Clock = std::chrono::steady_clock;
    std::map<export_::ExportPhase, double> phase_seconds;
    Clock::time_point phase_start;
    std::optional<export_::ExportPhase> phase;
    Clock::time_point last_report;
    double longest_still = 0;
    // The writing phase's reports: when, and the share of its units.
    std::vector<std::pair<Clock::time_point, double>> writing;
    double writing_stray = 0;
    auto measure_writing = [&](Clock::time_point end) {
        if (writing.empty())
            return;
        const double span = std::chrono::duration<double>(end - writing.front().first).count();
        for (std::size_t i = 0; i < writing.size(); ++i) {
            // The bar shows this share from this report until the next.
            const auto until = i + 1 < writing.size() ? writing[i + 1].first : end;
            for (const auto at : {writing[i].first, until}) {
                const double time_share = span > 0 ? std::chrono::duration<double>(at - writing.front().first).count() / span : 1;
                writing_stray = std::max(writing_stray, std::abs(time_share - writing[i].second));
            }
        }
        writing.clear();
    };
    export_::ProgressCallback progress = [&](export_::ExportProgress p) {
        const auto now = Clock::now();
        if (p.phase == export_::ExportPhase::Writing)
            writing.emplace_back(now, p.total == 0 ? 0 : static_cast<double>(p.done) / static_cast<double>(p.total));
        else if (phase == export_::ExportPhase::Writing)
            measure_writing(now);
        if (phase)
            longest_still = std::max(longest_still, std::chrono::duration<double>(now - last_report).count());
        last_report = now;
        if (phase != p.phase) {
            if (phase)
                phase_seconds[*phase] += std::chrono::duration<double>(now - phase_start).count();
            phase = p.phase;
            phase_start = now;
        }
        if (p.phase == export_::ExportPhase::Verifying && p.done == 1)
            phase_seconds[*phase] += std::chrono::duration<double>(now - phase_start).count();
    };

    std::uint32_t pages = 0;
    bool pdf_a = false;
    double cpu = 0;
    reset_peak_rss();
    for (auto _ : state) {
        fixtures::TempDir destination{"bench_export_out"};
        phase.reset();
        const double cpu_before = cpu_seconds();
        auto summary = export_::export_(*src.session, options, destination.path(), &previewer, progress, cancel);
        cpu += cpu_seconds() - cpu_before;
        if (!summary) {
            state.SkipWithError(summary.error().display().c_str());
            return;
        }
        pages = summary->pages;
        pdf_a = summary->pdf_a;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["pages"] = pages;
    // 0 when the PDF/A attempt failed and an ordinary PDF was drawn again.
    state.counters["pdf_a"] = pdf_a;
    state.counters["reading_s"] = phase_seconds[export_::ExportPhase::Reading] / runs;
    state.counters["attachments_s"] = phase_seconds[export_::ExportPhase::Attachments] / runs;
    state.counters["layout_s"] = phase_seconds[export_::ExportPhase::Layout] / runs;
    state.counters["writing_s"] = phase_seconds[export_::ExportPhase::Writing] / runs;
    state.counters["verifying_s"] = phase_seconds[export_::ExportPhase::Verifying] / runs;
    state.counters["longest_still_s"] = longest_still;
    state.counters["writing_stray"] = writing_stray;
    state.counters["cpu_s"] = cpu / runs;
    state.counters["peak_rss_mb"] = peak_rss_mib();
    state.counters["export_peak_rss_mb"] = recent_peak_rss_mib();
}
BENCHMARK(BM_Export)
    ->Args({10000, 0})
    ->Args({10000, 500})
    ->Args({20000, 0})
    ->Args({20000, 1000})
    ->Args({40000, 0})
    ->Args({100000, 0})
    ->Args({100000, 5000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
