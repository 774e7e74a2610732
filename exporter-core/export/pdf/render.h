// Draws a paginated composition as "Messages.pdf".
//
// Every page gets its bubbles, then the rows' texts, pictures and shapes,
// then the header and footer. The document is first written as PDF/A-2b and
// checked; when that attempt fails for any reason it is written again as an
// ordinary PDF and the first failure's text is returned as the issue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/pdf/layout.h"
#include "export/pdf/typesetter.h"
#include "store/result.h"

namespace pdf {

// The page furniture.
struct Chrome {
    std::string heading;    // top left of every page
    std::string detail;     // top right; may be empty
    std::string zone_line;  // bottom left
    // The label of a 0-based page index; empty when pages carry no label.
    std::function<std::string(std::size_t)> page_label;
    // Whether the centred "Page {} of {}" counter is drawn.
    bool page_footer = true;
};

// The document metadata.
struct PdfInfo {
    std::string title;
    std::string creator;
    std::optional<std::string> author;
    // The creation time in UTC, and the UTC offset (seconds east) it is
    // recorded with: the recorded date is `created` shifted by `offset`.
    std::chrono::sys_seconds created{};
    std::int32_t offset = 0;
};

// The conformance level the writer can check when it finishes a document.
enum class Conformance { PdfA2b };

// The writer's settings: its defaults plus an optional conformance level.
struct WriterSettings {
    std::optional<Conformance> conformance;
};

struct Rendered {
    std::vector<std::uint8_t> bytes;
    // Why PDF/A-2b could not be written; absent when it was.
    std::optional<std::string> pdf_a_issue;
};

// PDF/A-2b first, an ordinary PDF with the issue text otherwise.
Result<Rendered> render(const Composition& composition, const Pages& pages, const Chrome& chrome,
                        const PdfInfo& info, Typesetter& typesetter);

// One attempt with the given settings. Errors are always `Format`: "bad page
// size", or "PDF: " and the writer's or the conformance check's description.
Result<std::vector<std::uint8_t>> render_with(const Composition& composition, const Pages& pages,
                                              const Chrome& chrome, const PdfInfo& info,
                                              Typesetter& typesetter,
                                              const WriterSettings& settings);

// Whether the writer can embed the picture: a 10 by 10 trial document with
// the picture on it finishes without error. Never fails.
bool image_renders(const std::shared_ptr<const Picture>& picture);

// An outline as the writer's path builder takes it.
struct PathSegment {
    enum class Op { Move, Line, Cubic, Close };
    Op op;
    float points[6] = {};  // x, y pairs: one for Move and Line, three for Cubic
};
using Path = std::vector<PathSegment>;

// The outline of a rectangle with quarter-circle corners of radius r, the
// radius limited to half the width and half the height; nothing when the
// path cannot be built (a coordinate that is not finite).
std::optional<Path> rounded_path(float x, float y, float width, float height, float radius);

// Where each bubble met on the page is drawn, in the order first met: its
// index and its top and bottom, spanning the rows of the page that lie in it.
std::vector<std::pair<std::size_t, std::pair<float, float>>> bubble_extents(const Composition& composition,
                                                                            const Page& page);

}  // namespace pdf
