// A job over a temporary export folder, for the tests of the writers.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "export/job.h"
#include "fixtures/temp_dir.h"

namespace export_::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Holds what a Job borrows; `job()` makes one in America/New_York, exported
// at 2025-03-04 15:07:09 EST. Without a session only the writers that do not
// read one can run; with one, the whole pipeline.
struct JobFixture {
    fixtures::TempDir dir{"qv-export"};
    ExportOptions options;
    messages::Conversation conversation;
    ProgressCallback progress = [](ExportProgress) {};
    std::atomic<bool> cancel{false};
    std::string zone_name = "America/New_York";
    Session* session = nullptr;
    ImagePreviewer* previewer = nullptr;
    std::filesystem::path folder = dir.path();  // the export folder

    Job job() const {
        auto zone = TimeZone::locate(zone_name).value();
        const auto now = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(1741118829000));
        UtcOffset offset = zone.offset_at(1741118829);
        return Job{.session = session,
                   .options = options,
                   .conversation = conversation,
                   .folder = folder,
                   .zone = std::move(zone),
                   .now = now,
                   .offset = std::move(offset),
                   .progress = progress,
                   .previewer = previewer,
                   .cancel = cancel};
    }
};

}  // namespace export_::testing
