// One export of a conversation into a new evidence folder.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "export/job.h"
#include "export/records.h"

class Session;

namespace export_ {

// Turns one conversation of the opened backup into a new folder inside
// `destination`: checks the options, finds the conversation, checks the
// destination (an absolute path, never the backup folder or the work folder
// wherever its mounts lead, nor through a broken link; see
// export/destination.h), picks a folder name that is not taken ("… (2)" up
// to "… (999)"), and runs the job in a hidden folder that takes that name
// once the package is whole (see export/package_folder.h), writing through
// the folder as it was opened and checked. Nothing is created on disk
// before the options pass, nor in a folder before it is checked; whatever fails
// afterwards (cancellation and a throwing callback included) removes the
// hidden folder. Runs on the calling thread, and `progress` is called on
// it; the attachments are handled on a few threads of the export's own,
// which call `previewer` (see ImagePreviewer) and are ended before it
// returns.
Result<ExportSummary> export_(Session& session, const ExportOptions& options, const std::filesystem::path& destination,
                              ImagePreviewer* previewer, const ProgressCallback& progress,
                              const std::atomic<bool>& cancel);

// The folder name of an export: the title and the local date, with the
// exhibit's title in front when there is one ("Exhibit A - Ana 2025-03-04").
// Both texts are made safe as a file name and the titles are cut at a
// character boundary so that the name, with a " (999)" suffix, fits in
// 255 bytes also as the hidden name it is written under; the date is never
// cut.
std::string export_folder_name(std::string_view title, std::string_view local_date,
                               const std::optional<std::string>& exhibit_title);

// "{label} {name}" with the name made safe and cut (keeping a short
// extension) so that the whole fits in 255 bytes.
std::string attachment_file_name(std::string_view label, std::string_view name);

// A picture by its MIME type ("image/…", case-sensitive) or else by its
// name's extension (jpeg, jpg, png, gif, heic, heif, webp, tiff, tif in any
// ASCII case; a name without a dot is its own extension).
bool is_picture(const std::optional<std::string>& mime_type, std::string_view name);

// Attachments up to this size are also kept in memory, when they are
// pictures, so that they can be decoded without a previewer.
inline constexpr std::uint64_t kPictureMemoryCap = 64ull << 20;

}  // namespace export_
