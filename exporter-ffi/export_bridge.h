// What an export through the interface hands to the core's export and gets
// back: the cleaned options, the summary, and the adapters that let the
// export report progress to and ask previews of the application's objects.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "callbacks.h"
#include "export/records.h"
#include "records.h"

namespace ffi {

// The options as the export takes them. Nothing is validated or clamped here
// (the export checks numbering and period itself); blank optional texts
// become absent, and an exhibit whose label is blank is dropped whole,
// affidavit included. Texts that are not blank pass untrimmed.
export_::ExportOptions clean(ExportOptions options);

ExportSummary convert(export_::ExportSummary summary);

ExportPhase convert(export_::ExportPhase phase);

// The export's previewer over the application's ImagePreviewer: the path as
// lossy UTF-8 text, the result unchanged.
class PreviewBridge final : public export_::ImagePreviewer {
public:
    explicit PreviewBridge(std::shared_ptr<ffi::ImagePreviewer> previewer) : previewer_(std::move(previewer)) {}
    std::optional<std::vector<std::uint8_t>> preview_jpeg(const std::filesystem::path& path,
                                                          std::uint32_t max_pixels) override;

private:
    std::shared_ptr<ffi::ImagePreviewer> previewer_;
};

}  // namespace ffi
