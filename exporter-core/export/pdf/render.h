// Draws a paginated document as "Messages.pdf".
//
// Every page gets its bubbles, then the rows' texts, pictures and shapes,
// then the header and footer. The document is first written as PDF/A-2b and
// checked; when that attempt fails for any reason it is written again as an
// ordinary PDF and the first failure's text is returned as the issue.
//
// Pages are drawn one at a time, in order, from rows that the caller may
// lay out just before and drop just after (`render_pages`); the writer's
// output goes to unnamed scratch files, never into memory, so a document of
// any length is written in the memory of a few pages.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "export/pdf/layout.h"
#include "export/pdf/object_progress.h"
#include "export/pdf/pdf_info.h"
#include "export/pdf/typesetter.h"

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

// The conformance level the writer can check when it finishes a document.
enum class Conformance { PdfA2b };

// The writer's settings: its defaults plus an optional conformance level.
struct WriterSettings {
    std::optional<Conformance> conformance;
};

// An unnamed file for the writer's output, removed from the file system as
// soon as it is made and gone when closed. Made in a given folder.
class ScratchFile {
public:
    static Result<ScratchFile> create(const std::filesystem::path& folder);
    ScratchFile(ScratchFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
    ScratchFile& operator=(ScratchFile&& other) noexcept;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    std::FILE* get() const { return file_; }
    // Reads the whole content from the start, a chunk at a time; stops at
    // the first error of `consume`, or of reading.
    Result<void> read_chunks(const std::function<Result<void>(std::string_view)>& consume) const;

private:
    explicit ScratchFile(std::FILE* file) : file_(file) {}
    std::FILE* file_ = nullptr;
};

struct RenderedFile {
    ScratchFile file;
    // Why PDF/A-2b could not be written; absent when it was.
    std::optional<std::string> pdf_a_issue;
};

// A row as it lands on a page: the composition that holds it and the texts,
// pictures and bubbles it refers to, its index there, and its page y.
struct PlacedRow {
    const Composition* composition = nullptr;
    std::size_t row = 0;
    float top = 0;
};

// The header and footer of one page, laid out: each text with the x of its
// left edge and the page y of its first baseline. Only a text's first line
// is drawn.
struct ChromeText {
    Text text;
    float x = 0;
    float baseline = 0;
};
struct PageChrome {
    ChromeText heading;
    ChromeText detail;
    ChromeText zone_line;
    std::optional<ChromeText> counter;  // "Page {} of {}"
    std::optional<ChromeText> label;
};

// The header and footer of each page of a document of `pages` pages, each
// `width` wide and `height` tall with margin `margin`. The heading, the
// detail and the zone line are the same on every page and are laid out
// once; the counter and the label for each page. Borrows the chrome and the
// typesetter.
class ChromeLayout {
public:
    ChromeLayout(const Chrome& chrome, Typesetter& typesetter, float width, float height, float margin,
                 std::size_t pages);
    // The 0-based page `page`.
    PageChrome page(std::size_t page);

private:
    const Chrome& chrome_;
    Typesetter& typesetter_;
    float width_;
    float height_;
    float margin_;
    std::size_t pages_;
    PageChrome same_;  // heading, detail and zone line
};

// Draws one page: its rows, in order, and its header and footer.
using DrawPage = std::function<void(std::span<const PlacedRow> rows, const PageChrome& chrome)>;
// Hands every page of the document, in order, to `draw`. Called once per
// attempt; may fail, and its error ends the rendering.
using PageSource = std::function<Result<void>(const DrawPage& draw)>;

// PDF/A-2b first, an ordinary PDF with the issue text otherwise; the
// finished file stays in a scratch file in `scratch_folder`. Pages are
// `width` by `height` points, the rules of the header and footer inside
// `margin`. Only a `Format` error of the first attempt leads to the second.
// `finishing`, when given, hears how far each attempt's work after its last
// page is (finishing the file, then checking a PDF/A one), in object steps
// of a total that covers both.
Result<RenderedFile> render_pages(float width, float height, float margin, const PdfInfo& info,
                                  const PageSource& pages, const std::filesystem::path& scratch_folder,
                                  const ObjectProgress& finishing = {});

// One attempt with the given settings. Errors are `Format`: "bad page size",
// "PDF: page N could not be drawn: " and the writer's reason when a drawing
// step fails (the writer would silently drop everything after it), or
// "PDF: " and the writer's or the conformance check's description; an
// error of the page source, or of the scratch files, is returned as it is.
Result<ScratchFile> render_pages_with(float width, float height, float margin, const PdfInfo& info,
                                      const PageSource& pages, const std::filesystem::path& scratch_folder,
                                      const WriterSettings& settings, const ObjectProgress& finishing = {});

// Whether the writer can embed the picture: a 10 by 10 trial document with
// the picture on it finishes without error. Fails only when the bytes of a
// picture kept in a picture file cannot be read back (an I/O error, not a
// picture the writer refuses).
Result<bool> image_renders(const std::shared_ptr<const Picture>& picture);

// Where each bubble met on the page is drawn, in the order first met: its
// index and its top and bottom, spanning the rows of the page that lie in it.
std::vector<std::pair<std::size_t, std::pair<float, float>>> bubble_extents(const Composition& composition,
                                                                            const Page& page);

// The same for placed rows: each bubble by the composition that holds it
// and its index there.
struct BubbleExtent {
    const Composition* composition;
    std::size_t bubble;
    float top;
    float bottom;
};
std::vector<BubbleExtent> bubble_extents(std::span<const PlacedRow> rows);

}  // namespace pdf
