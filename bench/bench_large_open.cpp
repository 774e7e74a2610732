// Opening a backup whose Messages database is gigabytes, as a heavy user's
// is, plain and encrypted: the time of Session::open and the peak of the
// process's resident memory during it, above where it stood before. The
// peak with the large database should stay within 200 MB of the peak with
// the same backup whose database holds only the messages.
//
// The large database is the small one with a table of zero-filled blobs.
// Its files are made on disk when first needed and removed at the end: some
// three times its size (the database, the encrypted backup's copy and the
// session's copy; the plain backup links to the database).
//   scripts/bench bench_large_open                 (databases of 4 GiB)
//   QV_BENCH_SMS_GIB=12 scripts/bench bench_large_open --benchmark_filter='gib:12/encrypted:0'
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "fixtures/backup_fixture.h"
#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMessages = 2000;

std::int64_t large_gib() {
    const char* text = std::getenv("QV_BENCH_SMS_GIB");
    return text ? std::max(1L, std::atol(text)) : 4;
}

// A Messages database of one chat, grown with `gib` GiB of padding rows.
void write_sms_db(const fs::path& path, std::int64_t gib) {
    fixtures::SmsDbBuilder db(path);
    const auto ann = db.handle("+15550001");
    const auto chat = db.chat("+15550001", std::nullopt, {ann});
    db.begin();
    for (std::size_t i = 0; i < kMessages; ++i) {
        fixtures::MessageRow row;
        row.guid = "m" + std::to_string(i);
        row.date = fixtures::apple_ns(1'700'000'000'000 + static_cast<std::int64_t>(i) * 60'000);
        row.text = "Message number " + std::to_string(i);
        row.is_from_me = i % 2 == 1;
        row.handle_id = row.is_from_me ? 0 : ann;
        db.message(chat, row);
    }
    db.commit();
    if (gib > 0) {
        // Blobs of 256 MiB, the most SQLite takes in one value being 1 GB.
        db.execute(fmt::format("CREATE TABLE padding (b BLOB);"
                               "INSERT INTO padding WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < {}) SELECT zeroblob(268435456) FROM n;",
                               gib * 4)
                       .c_str());
    }
}

struct Source {
    fixtures::TempDir dir{"bench_large_open"};
    fs::path backup;

    Source(std::int64_t gib, bool encrypted) {
        write_sms_db(dir / "sms.db", gib);
        fixtures::BackupBuilder builder(dir / "backup");
        if (encrypted)
            builder.encrypted("bench");
        builder.add_large_file_from("HomeDomain", "Library/SMS/sms.db", dir / "sms.db");
        builder.write();
        fs::remove(dir / "sms.db");  // a plain backup keeps its link
        backup = dir / "backup";
    }
};

// One backup at a time on disk: the one asked for replaces the last.
Source& source(std::int64_t gib, bool encrypted) {
    static std::tuple<std::int64_t, bool> key{-1, false};
    static std::unique_ptr<Source> current;
    if (!current || key != std::tuple{gib, encrypted}) {
        current.reset();
        current = std::make_unique<Source>(gib, encrypted);
        key = {gib, encrypted};
    }
    return *current;
}

// VmRSS or VmHWM of this process in MiB, from /proc.
double status_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string_view(field).size())) / 1024.0;
    return 0;
}

void BM_Open(benchmark::State& state) {
    const std::int64_t gib = state.range(0);
    const bool encrypted = state.range(1) != 0;
    Source& src = source(gib, encrypted);
    const auto password = encrypted ? std::optional<std::string>("bench") : std::nullopt;
    double peak_above_start = 0;
    for (auto _ : state) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const double start = status_mb("VmRSS:");
        {
            auto session = Session::open(src.backup, password, src.dir / "work");
            if (!session) {
                state.SkipWithError(session.error().display().c_str());
                return;
            }
            benchmark::DoNotOptimize(session->get());
        }
        peak_above_start = std::max(peak_above_start, status_mb("VmHWM:") - start);
    }
    state.counters["open_peak_above_start_mb"] = peak_above_start;
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    for (const int encrypted : {0, 1})
        for (const std::int64_t gib : {std::int64_t{0}, large_gib()})
            benchmark->Args({gib, encrypted});
}
BENCHMARK(BM_Open)->ArgNames({"gib", "encrypted"})->Apply(sizes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
