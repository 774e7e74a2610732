// Attachments looked up in a real phone's manifest, which lists every app's
// files. An export of a conversation of 2,000 messages with 1,000 pictures
// from a backup whose Manifest.db holds 300,000 rows of other files against
// the same backup with 100 such rows, plain and encrypted: the export of the
// larger should take at most 1.1 times as long. And one attachment lookup at
// each size.
//   scripts/bench bench_manifest_lookups
//   scripts/bench bench_manifest_lookups --benchmark_filter='Export/300000/0'
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "export/export_job.h"
#include "fixtures/conversation_fixture.h"
#include "fixtures/pictures.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMessages = 2000;
constexpr std::size_t kPictures = 1000;

// The same 1400 by 1050 JPEG for every picture, as a platform previewer
// would give for a phone photo.
class FixedPreviewer : public export_::ImagePreviewer {
public:
    FixedPreviewer() : jpeg_(fixtures::jpeg_picture(1400, 1050, 90, 140, 200)) {}
    std::optional<std::vector<std::uint8_t>> preview_jpeg(const fs::path&, std::uint32_t) override { return jpeg_; }

private:
    std::vector<std::uint8_t> jpeg_;
};

struct Source {
    fixtures::TempDir dir{"bench_manifest"};
    fixtures::SampleConversation conversation;
    std::unique_ptr<Session> session;

    Source(std::size_t other_files, bool encrypted) {
        const auto password = encrypted ? std::optional<std::string>("bench") : std::nullopt;
        conversation = fixtures::write_large_conversation(
            dir / "source",
            {.messages = kMessages, .pictures = kPictures, .other_files = other_files, .password = password});
        session = Session::open(conversation.backup, password, dir / "work").value();
    }
};

Source& source(std::size_t other_files, bool encrypted) {
    static std::map<std::tuple<std::size_t, bool>, std::unique_ptr<Source>> sources;
    auto& slot = sources[{other_files, encrypted}];
    if (!slot)
        slot = std::make_unique<Source>(other_files, encrypted);
    return *slot;
}

void BM_Export(benchmark::State& state) {
    Source& src = source(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    FixedPreviewer previewer;
    export_::ExportOptions options;
    options.conversation_id = src.conversation.chat;
    options.time_zone = "America/New_York";
    options.numbering = export_::Numbering::bates("QV", 1, 6);
    std::atomic<bool> cancel{false};
    std::size_t included = 0;
    for (auto _ : state) {
        fixtures::TempDir destination{"bench_manifest_out"};
        auto summary = export_::export_(*src.session, options, destination.path(), &previewer,
                                       [](export_::ExportProgress) {}, cancel);
        if (!summary) {
            state.SkipWithError(summary.error().display().c_str());
            return;
        }
        included = summary->attachments_included;
    }
    state.counters["attachments"] = static_cast<double>(included);
}
BENCHMARK(BM_Export)
    ->ArgNames({"other_files", "encrypted"})
    ->Args({100, 0})
    ->Args({300000, 0})
    ->Args({100, 1})
    ->Args({300000, 1})
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// One lookup of an attachment's file, as the export and the thread make it.
void BM_FindAttachment(benchmark::State& state) {
    Source& src = source(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t picture = k++ % kPictures;
        const std::string filename = "~/Library/SMS/Attachments/" + std::to_string(picture % 100) + "/IMG_" +
                                     std::to_string(picture) + ".JPG";
        auto entry = src.session->backup().find_sms_attachment(filename);
        if (!entry || !*entry) {
            state.SkipWithError("attachment not found");
            return;
        }
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_FindAttachment)
    ->ArgNames({"other_files", "encrypted"})
    ->Args({100, 0})
    ->Args({300000, 0})
    ->Args({100, 1})
    ->Args({300000, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
