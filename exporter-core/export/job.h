// The state of one running export, and the writers of its CSV, report and
// checksum file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/records.h"
#include "export/time_zone.h"
#include "export/utc_offset.h"
#include "store/records.h"
#include "store/result.h"

class Session;
struct SourceEvidence;

namespace export_ {

using ProgressCallback = std::function<void(ExportProgress)>;

// Built once per export; every step of the run borrows it.
struct Job {
    // Borrowed for the whole run. The CSV, report and checksum writers do
    // not use it.
    Session* session = nullptr;
    const ExportOptions& options;
    messages::Conversation conversation;
    std::filesystem::path folder;  // the export folder made for this run
    TimeZone zone;
    std::chrono::sys_time<std::chrono::milliseconds> now;  // read once from the system clock
    UtcOffset offset;                                      // the zone's offset at `now`
    const ProgressCallback& progress;
    ImagePreviewer* previewer = nullptr;  // optional, borrowed
    const std::atomic<bool>& cancel;      // set by another thread; only read here

    // An optional Unix time in milliseconds as "%Y-%m-%dT%H:%M:%S%.3f%:z" in
    // the export's zone at that instant's offset; "" when absent.
    std::string iso(std::optional<std::int64_t> unix_ms) const;

    // Writes "Messages.csv": one row per message, with the 0-based index of
    // the first PDF page that holds it (`pages`, one per message).
    Result<void> write_csv(const std::vector<messages::Message>& messages, const std::vector<Exhibit>& exhibits,
                           const std::vector<std::uint64_t>& pages) const;

    // Writes "Export Report.txt".
    Result<void> write_report(const std::vector<messages::Message>& messages, const std::vector<Exhibit>& exhibits,
                              const SourceEvidence& evidence, const ExportSummary& summary) const;

    // Writes "SHA256SUMS" in `folder`: the PDF, the CSV, the report and every
    // copied attachment, each hashed from disk. A path with a control
    // character would split or forge a line and is refused.
    static Result<void> write_checksums(const std::filesystem::path& folder, const std::vector<Exhibit>& exhibits);
};

}  // namespace export_
