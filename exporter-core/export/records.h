// The records that one export passes between its steps: the options it is
// given, its progress reports, the previewer it may call, the exhibit of
// each attachment and the summary it returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/exhibit_label.h"
#include "export/numbering.h"
#include "export/pdf/picture.h"

namespace export_ {

enum class PageSize : std::uint8_t { Letter, A4 };

struct PageDimensions {
    float width;   // points
    float height;  // points
};
// Letter 612 by 792 points, A4 595.28 by 841.89 points.
PageDimensions dimensions_of(PageSize size);

// What the user asked for. Blank optional texts arrive as absent values,
// and an exhibit whose label is blank arrives as no exhibit.
struct ExportOptions {
    std::optional<std::int64_t> from_ms;  // start of the period, inclusive
    std::optional<std::int64_t> to_ms;    // end of the period, exclusive
    std::string time_zone;                // IANA name; every time shown is in it
    std::optional<ExhibitLabel> exhibit;
    std::optional<std::string> matter;
    std::optional<std::string> prepared_by;
    Numbering numbering;
    std::int64_t conversation_id = 0;
    PageSize page_size = PageSize::Letter;
    bool copy_attachments = true;  // copy the attachments into "Attachments/"
};

// In this order and with these values; the interface relies on them.
enum class ExportPhase : std::uint8_t {
    Reading = 0,
    Attachments = 1,
    Layout = 2,
    Writing = 3,
    Verifying = 4,
};

struct ExportProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    ExportPhase phase = ExportPhase::Reading;

    bool operator==(const ExportProgress&) const = default;
};

// Supplied by the caller: a reduced JPEG of a picture file, or nothing.
// Called on the threads that handle the export's attachments, for several
// pictures at once: it must be safe to call side by side.
class ImagePreviewer {
public:
    virtual ~ImagePreviewer() = default;
    // `path` holds the picture as stored in the backup; `max_pixels` bounds
    // the longer side of the result.
    virtual std::optional<std::vector<std::uint8_t>> preview_jpeg(const std::filesystem::path& path,
                                                                  std::uint32_t max_pixels) = 0;
};

// One attachment of the export, in message order and, within a message, in
// the order of its attachments.
struct Exhibit {
    std::string label;  // "ATT-0001": the 1-based position, at least four digits
    std::string name;   // as session::attachment_name gives it, not sanitized
    std::optional<std::string> mime_type;
    std::optional<std::string> file;  // "Attachments/..." when copied
    // Both present when the backup holds the file, both absent otherwise.
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
    std::uint64_t message = 0;  // 1-based number of the message that carries it
    std::shared_ptr<const pdf::Picture> image;  // shared with the composition

    bool in_backup() const { return sha256.has_value(); }

    // "ATT-" and the 1-based position, zero-padded to four digits and never
    // cut (ATT-0001, ATT-10000).
    static std::string label_for(std::uint64_t position);
};

// What an export made.
struct ExportSummary {
    std::filesystem::path folder;
    std::filesystem::path pdf_path;
    std::uint32_t pages = 0;
    std::uint32_t messages = 0;
    std::uint32_t attachments_included = 0;
    std::uint32_t attachments_missing = 0;
    std::optional<std::string> number_first;  // label of the first page
    std::optional<std::string> number_last;   // label of the last page
    std::optional<std::string> exhibit;       // the exhibit's title
    std::string pdf_sha256;
    bool pdf_a = false;
    std::optional<std::string> pdf_a_issue;  // why PDF/A-2b could not be written
};

}  // namespace export_
