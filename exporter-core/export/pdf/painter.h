// Drawing on one page of the PDF writer: laid-out lines as real text, and
// filled or outlined rounded rectangles.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <cairo.h>

#include "export/pdf/layout.h"
#include "export/pdf/path.h"

namespace pdf {

class Painter {
public:
    Painter();
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Draws lines [lines.start, lines.end) of the text so that the top of
    // the first is at y. Missing visible characters are drawn with the
    // font's glyph 0; missing invisible ones (joiners, selectors, soft
    // hyphens and the like) leave no mark.
    void draw_lines(cairo_t* cr, const Text& text, LineRange lines, float x, float y);

    // The first glyph 0 drawn in this document, as a conformance finding.
    const std::optional<std::string>& missing_glyph() const { return missing_glyph_; }

private:
    // The first font met with the same key: one face, and one writer font,
    // however many typesetters laid texts out in it.
    const Font& same_face(const std::shared_ptr<const Font>& font);
    cairo_font_face_t* writer_font(const Font& font);
    void draw_color_glyph(cairo_t* cr, const Font& font, cairo_font_face_t* face, std::uint32_t glyph,
                          float size, double x, double y);

    // The overlay glyph that stands for glyph `glyph` of the font with id
    // `font` at this advance (in ems); the overlay face is made on first use.
    unsigned long overlay_glyph_index(std::uint64_t font, std::uint32_t glyph, float em_advance);

    // Draws an overlay run of `size` whose glyphs are overlay glyphs.
    void draw_overlay(cairo_t* cr, float size, std::string_view utf8, const std::vector<cairo_glyph_t>& glyphs,
                      const std::vector<cairo_text_cluster_t>& clusters, cairo_text_cluster_flags_t flags);

    struct ColorGlyph;
    struct Cluster;
    // Kept from run to run, so that drawing a run allocates nothing for them.
    std::vector<Cluster> clusters_;
    std::vector<std::uint32_t> cluster_of_;
    // The overlay glyphs drawn at one size, and how many glyphs (anchors
    // included) the writer's fonts for that size hold.
    struct OverlayFonts {
        std::set<unsigned long> met;
        std::size_t glyphs = 0;
    };
    // Stands for the font of the anchor glyphs (font ids start at 1).
    static constexpr std::uint64_t kAnchorFont = 0;

    std::map<std::string, std::shared_ptr<const Font>> faces_;
    // The writer's font for each (font data identity, face index).
    std::map<std::pair<std::uint64_t, std::uint32_t>, cairo_font_face_t*> fonts_;
    cairo_font_face_t* overlay_face_ = nullptr;
    // Owned by the overlay face; its glyphs' advances by index.
    std::vector<double>* overlay_advances_ = nullptr;
    std::map<std::tuple<std::uint64_t, std::uint32_t, float>, unsigned long> overlay_glyphs_;
    std::map<float, OverlayFonts> overlay_fonts_;
    // Colour glyphs already turned into pictures, by font, glyph and size.
    std::map<std::tuple<std::uint64_t, std::uint32_t, float>, std::shared_ptr<ColorGlyph>> color_glyphs_;
    std::optional<std::string> missing_glyph_;
};

// Fills the rounded rectangle with `fill` and, when given, outlines it with
// `border` at width 0.7. A degenerate rectangle draws nothing.
void fill_rounded(cairo_t* cr, Ink fill, std::optional<Ink> border, float x, float y, float width,
                  float height, float radius);

// Appends the path to the context's current path.
void append_path(cairo_t* cr, const Path& path);

}  // namespace pdf
