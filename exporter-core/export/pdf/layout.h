// The paginated document model shared by composition, pagination and
// rendering: laid-out texts, the rows that place them, and the page list.
//
// All lengths are PDF points in single precision. Page coordinates have their
// origin at the top-left corner, x to the right and y downwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

extern "C" {
typedef struct _cairo_font_face cairo_font_face_t;
}

namespace pdf {

class Picture;

// An opaque sRGB colour.
struct Ink {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const Ink&) const = default;
};

// One styled piece of text handed to the typesetter. `text` is borrowed.
struct Span {
    std::string_view text;
    float size = 0;
    Ink ink;
    bool bold = false;    // weight 600
    bool italic = false;
    bool mono = false;    // the monospaced family list
};

// A font face as the layout engine chose it: the font file and the face in
// it, with the synthetic emboldening or slant fontconfig asked for.
// Shared by every run that uses it; one per distinct face per typesetter.
class Font {
public:
    Font(std::uint64_t id, std::string file, std::uint32_t face_index, bool color,
         cairo_font_face_t* face, std::string key = {});
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Identity of the loaded font data (file plus synthesis), unique per typesetter.
    std::uint64_t id() const { return id_; }
    std::uint32_t face_index() const { return face_index_; }
    const std::string& file() const { return file_; }
    // A colour (bitmap) font, such as an emoji font.
    bool color() const { return color_; }
    // The writer-side face; owned by this object.
    cairo_font_face_t* face() const { return face_; }
    // The font file, face and synthesis, the same for every typesetter that
    // loads this face: texts laid out by different typesetters draw the same
    // face with one writer font.
    const std::string& key() const { return key_; }

private:
    std::uint64_t id_;
    std::string file_;
    std::uint32_t face_index_;
    bool color_;
    cairo_font_face_t* face_;
    std::string key_;
};

// One glyph of a run, in visual order. `cluster_start`..`cluster_end` is the
// byte range of its cluster in the text's `source`.
struct Glyph {
    // 0 is the font's missing-character glyph.
    std::uint32_t id = 0;
    // The layout engine had no glyph for the cluster (`id` is then 0).
    bool missing = false;
    float x = 0;          // pen position from the run's start
    float x_offset = 0;
    float y_offset = 0;   // downwards
    float advance = 0;
    std::uint32_t cluster_start = 0;
    std::uint32_t cluster_end = 0;
};

// A run of glyphs of one font, size and ink on one line.
struct GlyphRun {
    std::shared_ptr<const Font> font;
    float size = 0;
    Ink ink;
    float x = 0;                 // offset of the run's start within the line
    bool right_to_left = false;
    std::uint32_t text_start = 0;  // byte range of the run in `source`
    std::uint32_t text_end = 0;
    std::vector<Glyph> glyphs;   // visual order
};

struct Line {
    float top = 0;       // least y of the line box, in the text's coordinates
    float bottom = 0;    // greatest y
    float baseline = 0;
    std::vector<GlyphRun> runs;  // visual order
};

// A line-broken layout with its runs.
struct Layout {
    std::vector<Line> lines;
    // Advance of the widest line, not counting white space at a line's end.
    float width = 0;
};

// One laid-out block of text.
struct Text {
    Layout layout;
    std::string source;  // the spans' drawable texts concatenated; runs refer to byte ranges

    std::size_t line_count() const { return layout.lines.size(); }
    float width() const { return layout.width; }
    // Bottom of the last line minus top of the first; 0 without lines.
    float height() const;
};

// A range of line indices, start inclusive, end exclusive.
struct LineRange {
    std::size_t start = 0;
    std::size_t end = 0;
};

namespace item {
// Those lines of the text; the first line's top at `y`.
struct Text {
    float x = 0;
    float y = 0;
    std::size_t text = 0;  // index into Composition::texts
    LineRange lines;
};
// The picture scaled to width by height.
struct Image {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    std::size_t image = 0;  // index into Composition::images
};
// A filled rounded rectangle, no outline.
struct Fill {
    Ink ink;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float radius = 0;
};
// A stroked rounded rectangle, no fill.
struct Outline {
    Ink ink;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float line_width = 0;
    float radius = 0;
};
// A bar 0.6 points tall in the rule grey.
struct Rule {
    float x = 0;
    float width = 0;
    float y = 0;
};
}  // namespace item

// One thing a row draws. `x` is the page x of the left edge; `y` is measured
// from the top of the row that holds the item.
struct Item : std::variant<item::Text, item::Image, item::Fill, item::Outline, item::Rule> {
    using Text = item::Text;
    using Image = item::Image;
    using Fill = item::Fill;
    using Outline = item::Outline;
    using Rule = item::Rule;
    using variant::variant;
};

// A rounded background drawn behind the rows that refer to it, on each page.
struct Bubble {
    std::optional<Ink> border;
    float x = 0;
    float width = 0;
    Ink fill;
};

// One indivisible horizontal slice of the document.
struct Row {
    std::optional<std::size_t> bubble;   // index into Composition::bubbles
    std::optional<std::size_t> message;  // 0-based index of the exported message
    std::vector<Item> items;             // drawn in order
    float height = 0;
    bool keep_with_next = false;
    bool break_before = false;
};

// Where a row lands: its index and the page y of its top.
struct Placement {
    std::size_t row = 0;
    float top = 0;

    bool operator==(const Placement&) const = default;
};
using Page = std::vector<Placement>;
using Pages = std::vector<Page>;

// What pagination needs to know of a row.
struct RowShape {
    float height = 0;
    bool keep_with_next = false;
    bool break_before = false;
};

// Places rows on pages as they are made, in document order, honouring
// keep-with-next and break-before. The band for rows runs from
// margin + 26 to page_height - margin - 30. It holds only the rows whose
// place still depends on rows not yet added: a keep-with-next chain, and
// at most a page's worth of it.
class Paginator {
public:
    Paginator(float page_height, float margin);

    // The next row; rows are numbered from 0 in the order they are added.
    void add(const RowShape& row);
    // No more rows: places the ones still held.
    void finish();
    // Takes the placements made since the last call, in row order, each with
    // the 0-based index of its page.
    template <typename Visit>
    void drain(Visit&& visit) {
        for (const Placed& placed : placed_)
            visit(placed.row, placed.page, placed.top);
        placed_.clear();
    }
    // Pages started so far (at least one).
    std::size_t pages() const { return page_ + 1; }

private:
    struct Placed {
        std::size_t row;
        std::size_t page;
        float top;
    };
    void place_ready();

    float top_;
    float bottom_;
    float available_;
    std::deque<RowShape> waiting_;
    std::size_t next_row_ = 0;  // index of waiting_.front()
    bool finished_ = false;
    std::size_t page_ = 0;
    bool page_empty_ = true;
    float y_;
    std::vector<Placed> placed_;
};

// The whole document before pagination. Rows and items refer to texts,
// pictures and bubbles by their index in these lists, which only grow.
struct Composition {
    std::vector<Text> texts;
    std::vector<std::shared_ptr<const Picture>> images;
    std::vector<Bubble> bubbles;
    std::vector<Row> rows;
    float width = 612;
    float height = 792;
    float margin = 50;

    // Places every row on pages, in order, honouring keep-with-next and
    // break-before. The band for rows runs from margin + 26 to
    // height - margin - 30. Never fails; there is always at least one page.
    Pages paginate() const;
};

}  // namespace pdf
