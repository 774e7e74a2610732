#include "export/pdf/painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <cairo.h>

#include "export/pdf/drawable_text.h"

namespace pdf {

namespace {

// Characters that print nothing: when the font lacks them they are dropped
// instead of being drawn as the missing-character box.
bool invisible(std::uint32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
           c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

// Decodes the code points of well-formed UTF-8 (the typesetter's source).
std::vector<std::uint32_t> code_points(std::string_view s) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The overlay face's user data: its glyphs' advances in ems, by glyph
// index. Owned by the face, as the writer may call back into it until the
// document is finished.
const cairo_user_data_key_t kOverlayAdvancesKey{};

// The overlay font's glyphs: a speck far smaller than a pixel, placed where
// the colour glyph drawn over it covers it. It exists so the emoji's text
// is in the PDF (a glyph that paints nothing would be dropped). Text
// extraction places a glyph by its advance and box, not by its ink: each
// glyph advances as far as the colour glyph it stands for and claims the
// box of a line of text, so that a run of emoji reads as written, on the
// line of the text around it.
cairo_status_t overlay_glyph(cairo_scaled_font_t* scaled, unsigned long glyph, cairo_t* cr,
                             cairo_text_extents_t* extents) {
    const auto* advances = static_cast<const std::vector<double>*>(
        cairo_font_face_get_user_data(cairo_scaled_font_get_font_face(scaled), &kOverlayAdvancesKey));
    const double advance = advances && glyph < advances->size() ? (*advances)[glyph] : 0;
    cairo_rectangle(cr, 0.3, -0.3, 0.001, 0.001);
    cairo_fill(cr);
    extents->x_bearing = 0;
    extents->y_bearing = -0.8;
    extents->width = std::max(advance, 0.001);
    extents->height = 1;
    extents->x_advance = advance;
    extents->y_advance = 0;
    return CAIRO_STATUS_SUCCESS;
}

// The run's text as the writer is given it. Each NUL, drawn as U+FFFD by
// the typesetter, is that character in the PDF's text too (a NUL there
// would end the writer's copy of it); so is whatever the writer refuses,
// which a text not laid out by the typesetter may hold. Each cluster is
// made drawable on its own, so the clusters keep their boundaries and
// grow or shrink to match.
// Whether the writer takes the run's text and clusters as they are: no NUL,
// and each cluster drawable on its own (the writer checks each one).
bool shown_as_is(std::string_view run_text, const std::vector<cairo_text_cluster_t>& clusters) {
    if (run_text.find('\0') != std::string_view::npos) return false;
    std::size_t at = 0;
    for (const cairo_text_cluster_t& cluster : clusters) {
        if (!is_drawable(run_text.substr(std::min(at, run_text.size()), static_cast<std::size_t>(cluster.num_bytes))))
            return false;
        at += static_cast<std::size_t>(cluster.num_bytes);
    }
    return true;
}

std::string shown_text(std::string_view run_text, std::vector<cairo_text_cluster_t>& clusters) {
    std::string shown;
    std::size_t at = 0;
    for (cairo_text_cluster_t& cluster : clusters) {
        const std::string piece = drawable_text(run_text.substr(std::min(at, run_text.size()),
                                                                static_cast<std::size_t>(cluster.num_bytes)));
        at += static_cast<std::size_t>(cluster.num_bytes);
        const std::size_t before = shown.size();
        for (char c : piece) {
            if (c == '\0') shown += kReplacementCharacter;
            else shown += c;
        }
        cluster.num_bytes = static_cast<int>(shown.size() - before);
    }
    return shown;
}

void set_ink(cairo_t* cr, Ink ink) { cairo_set_source_rgb(cr, ink.r / 255.0, ink.g / 255.0, ink.b / 255.0); }

// Colour glyphs become pictures at four times 72 dpi, sharp in print.
constexpr double kColorGlyphScale = 4;

}  // namespace

struct Painter::Cluster {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t glyphs = 0;  // how many; 0 once dropped
    bool missing = false;      // one of its glyphs is glyph 0
};

struct Painter::ColorGlyph {
    cairo_surface_t* image = nullptr;  // nullptr when the glyph has no pixels
    double x_bearing = 0;              // of the image's top-left corner, in points
    double y_bearing = 0;
    ~ColorGlyph() {
        if (image) cairo_surface_destroy(image);
    }
};

Painter::Painter() = default;

Painter::~Painter() {
    for (auto& [key, face] : fonts_) cairo_font_face_destroy(face);
    if (overlay_face_) cairo_font_face_destroy(overlay_face_);
}

const Font& Painter::same_face(const std::shared_ptr<const Font>& font) {
    if (font->key().empty()) return *font;
    return *faces_.try_emplace(font->key(), font).first->second;
}

cairo_font_face_t* Painter::writer_font(const Font& font) {
    const auto key = std::make_pair(font.id(), font.face_index());
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return found->second;
    cairo_font_face_t* face = font.face();
    if (!face || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) face = nullptr;
    else face = cairo_font_face_reference(face);
    fonts_.emplace(key, face);
    return face;
}

void Painter::draw_lines(cairo_t* cr, const Text& text, LineRange lines, float x, float y) {
    const auto& all = text.layout.lines;
    const std::size_t end = std::min(lines.end, all.size());
    if (lines.start >= end) return;
    const float y0 = y - all[lines.start].top;

    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);

    for (std::size_t l = lines.start; l < end; ++l) {
        const Line& line = all[l];
        for (const GlyphRun& run : line.runs) {
            if (!run.font) continue;
            const Font& font = same_face(run.font);
            cairo_font_face_t* face = writer_font(font);
            if (!face) continue;  // a font the writer cannot use: the run is skipped

            // The run's clusters, first in the glyphs' visual order, then in
            // text order; the glyphs of one cluster are next to each other.
            std::vector<Cluster>& clusters = clusters_;
            std::vector<std::uint32_t>& cluster_of = cluster_of_;
            clusters.clear();
            cluster_of.clear();
            for (const Glyph& g : run.glyphs) {
                std::size_t c = clusters.size();
                if (c > 0 && clusters.back().start == g.cluster_start) {
                    c -= 1;
                } else {
                    c = static_cast<std::size_t>(
                        std::find_if(clusters.begin(), clusters.end(),
                                     [&](const Cluster& k) { return k.start == g.cluster_start; }) -
                        clusters.begin());
                    if (c == clusters.size()) clusters.push_back({g.cluster_start, g.cluster_end});
                }
                ++clusters[c].glyphs;
                clusters[c].missing = clusters[c].missing || g.missing || g.id == 0;
                cluster_of.push_back(static_cast<std::uint32_t>(c));
            }
            for (Cluster& cluster : clusters) {
                if (!cluster.missing) continue;
                const auto cps = code_points(std::string_view(text.source).substr(
                    cluster.start, cluster.end - cluster.start));
                if (std::all_of(cps.begin(), cps.end(), invisible)) {
                    cluster.glyphs = 0;
                } else if (!missing_glyph_) {
                    char cp[16];
                    std::snprintf(cp, sizeof cp, "U+%04X", cps.empty() ? 0u : cps.front());
                    missing_glyph_ = std::string("glyph 0 (.notdef) used for ") + cp + " in " +
                                     base_name(font.file());
                }
            }

            // The glyph array in visual order, and the clusters covering
            // the run's whole text (bytes whose glyphs were dropped become
            // clusters without glyphs).
            std::vector<cairo_glyph_t> glyphs;
            std::vector<float> advances;
            glyphs.reserve(run.glyphs.size());
            advances.reserve(run.glyphs.size());
            for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
                const Glyph& g = run.glyphs[i];
                if (clusters[cluster_of[i]].glyphs == 0) continue;
                glyphs.push_back({g.id, x + run.x + g.x + g.x_offset, y0 + line.baseline + g.y_offset});
                advances.push_back(g.advance);
            }
            std::sort(clusters.begin(), clusters.end(),
                      [](const Cluster& a, const Cluster& b) { return a.start < b.start; });
            if (glyphs.empty()) continue;
            std::vector<cairo_text_cluster_t> text_clusters;
            std::uint32_t at = run.text_start;
            for (const Cluster& c : clusters) {
                if (c.start > at) text_clusters.push_back({static_cast<int>(c.start - at), 0});
                text_clusters.push_back({static_cast<int>(c.end - c.start), static_cast<int>(c.glyphs)});
                at = std::max(at, c.end);
            }
            if (at < run.text_end) text_clusters.push_back({static_cast<int>(run.text_end - at), 0});
            const auto flags = run.right_to_left ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD
                                                 : static_cast<cairo_text_cluster_flags_t>(0);
            std::string_view run_text =
                std::string_view(text.source).substr(run.text_start, run.text_end - run.text_start);
            std::string shown;
            if (!shown_as_is(run_text, text_clusters)) {
                shown = shown_text(run_text, text_clusters);
                run_text = shown;
            }
            const char* utf8 = run_text.data();
            const int utf8_length = static_cast<int>(run_text.size());

            set_ink(cr, run.ink);
            if (font.color()) {
                // A colour font reaches the PDF as pictures, without text:
                // its text goes into an invisible overlay first, under them.
                std::vector<cairo_glyph_t> overlay = glyphs;
                for (std::size_t i = 0; i < overlay.size(); ++i)
                    overlay[i].index = overlay_glyph_index(font.id(), static_cast<std::uint32_t>(glyphs[i].index),
                                                           run.size > 0 ? advances[i] / run.size : 0);
                draw_overlay(cr, run.size, run_text, overlay, text_clusters, flags);
                for (const cairo_glyph_t& g : glyphs)
                    draw_color_glyph(cr, font, face, static_cast<std::uint32_t>(g.index), run.size, g.x, g.y);
            } else {
                cairo_set_font_face(cr, face);
                cairo_set_font_size(cr, run.size);
                cairo_show_text_glyphs(cr, utf8, utf8_length, glyphs.data(), static_cast<int>(glyphs.size()),
                                       text_clusters.data(), static_cast<int>(text_clusters.size()), flags);
            }
        }
    }
}

// The writer turns the overlay face into one font per size, each holding
// at most 256 glyphs (a new font begins when one is full), numbered in the
// order they are first drawn. Text extraction (poppler's, at least) guesses
// the size of such a font's text from the advance of its first glyph,
// taking it for a glyph half an em wide: an emoji, about 1.25 em wide,
// would read as text two and a half times its size and land on a line of
// its own. So every such font begins with the anchor glyph, exactly half
// an em wide, drawn with an empty text so it adds nothing to the text.
void Painter::draw_overlay(cairo_t* cr, float size, std::string_view utf8, const std::vector<cairo_glyph_t>& glyphs,
                           const std::vector<cairo_text_cluster_t>& clusters, cairo_text_cluster_flags_t flags) {
    constexpr std::size_t kGlyphsPerFont = 256;
    cairo_set_font_face(cr, overlay_face_);
    cairo_set_font_size(cr, size);
    OverlayFonts& fonts = overlay_fonts_[size];
    const bool backward = (flags & CAIRO_TEXT_CLUSTER_FLAG_BACKWARD) != 0;
    const std::size_t total = glyphs.size();
    // The glyphs of the clusters consumed so far, as a range of `glyphs`.
    auto glyph_range = [&](std::size_t done, std::size_t count) {
        return backward ? std::make_pair(total - done - count, total - done) : std::make_pair(done, done + count);
    };

    std::size_t bytes = 0, glyphs_done = 0;
    std::size_t from_cluster = 0, from_byte = 0, from_glyph = 0;
    auto draw = [&](std::size_t to_cluster) {
        if (to_cluster == from_cluster) return;
        const auto [first, last] = glyph_range(from_glyph, glyphs_done - from_glyph);
        cairo_show_text_glyphs(cr, utf8.data() + from_byte, static_cast<int>(bytes - from_byte), glyphs.data() + first,
                               static_cast<int>(last - first), clusters.data() + from_cluster,
                               static_cast<int>(to_cluster - from_cluster), flags);
        from_cluster = to_cluster;
        from_byte = bytes;
        from_glyph = glyphs_done;
    };
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        const auto count = static_cast<std::size_t>(clusters[k].num_glyphs);
        const auto [first, last] = glyph_range(glyphs_done, count);
        for (std::size_t g = first; g < last; ++g) {
            if (!fonts.met.insert(glyphs[g].index).second) continue;
            if (fonts.glyphs % kGlyphsPerFont == 0) {
                draw(k);
                // A glyph the writer has met is not added again: each font
                // gets an anchor of its own.
                const auto number = static_cast<std::uint32_t>(fonts.glyphs / kGlyphsPerFont);
                cairo_glyph_t anchor{overlay_glyph_index(kAnchorFont, number, 0.5f), glyphs[g].x, glyphs[g].y};
                const cairo_text_cluster_t empty{0, 1};
                cairo_show_text_glyphs(cr, "", 0, &anchor, 1, &empty, 1, static_cast<cairo_text_cluster_flags_t>(0));
                ++fonts.glyphs;
            }
            ++fonts.glyphs;
        }
        bytes += static_cast<std::size_t>(clusters[k].num_bytes);
        glyphs_done += count;
    }
    draw(clusters.size());
}

unsigned long Painter::overlay_glyph_index(std::uint64_t font, std::uint32_t glyph, float em_advance) {
    if (!overlay_face_) {
        overlay_face_ = cairo_user_font_face_create();
        cairo_user_font_face_set_render_glyph_func(overlay_face_, overlay_glyph);
        // Index 0 stays unused: it is the missing-character glyph in a font.
        overlay_advances_ = new std::vector<double>{0};
        if (cairo_font_face_set_user_data(overlay_face_, &kOverlayAdvancesKey, overlay_advances_,
                                          [](void* p) { delete static_cast<std::vector<double>*>(p); }) !=
            CAIRO_STATUS_SUCCESS) {
            delete overlay_advances_;
            overlay_advances_ = nullptr;
        }
    }
    if (!overlay_advances_) return glyph;
    const auto key = std::make_tuple(font, glyph, em_advance);
    auto found = overlay_glyphs_.find(key);
    if (found != overlay_glyphs_.end()) return found->second;
    const unsigned long index = overlay_advances_->size();
    overlay_advances_->push_back(em_advance);
    overlay_glyphs_.emplace(key, index);
    return index;
}

void Painter::draw_color_glyph(cairo_t* cr, const Font& font, cairo_font_face_t* face,
                               std::uint32_t glyph, float size, double x, double y) {
    auto key = std::make_tuple(font.id(), glyph, size);
    auto found = color_glyphs_.find(key);
    if (found == color_glyphs_.end()) {
        auto made = std::make_shared<ColorGlyph>();
        cairo_matrix_t font_matrix, ctm;
        cairo_matrix_init_scale(&font_matrix, size * kColorGlyphScale, size * kColorGlyphScale);
        cairo_matrix_init_identity(&ctm);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &font_matrix, &ctm, options);
        cairo_font_options_destroy(options);
        cairo_glyph_t g{glyph, 0, 0};
        cairo_text_extents_t extents;
        cairo_scaled_font_glyph_extents(scaled, &g, 1, &extents);
        const int w = static_cast<int>(std::ceil(extents.width)) + 2;
        const int h = static_cast<int>(std::ceil(extents.height)) + 2;
        if (cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS && extents.width > 0 &&
            extents.height > 0 && w < 4096 && h < 4096) {
            cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* icr = cairo_create(image);
            cairo_set_scaled_font(icr, scaled);
            g.x = 1 - extents.x_bearing;
            g.y = 1 - extents.y_bearing;
            cairo_show_glyphs(icr, &g, 1);
            cairo_destroy(icr);
            cairo_surface_flush(image);
            auto* id = new std::string("quorvance-glyph-" + std::to_string(font.id()) + "-" +
                                       std::to_string(glyph) + "-" + std::to_string(size));
            cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_UNIQUE_ID,
                                        reinterpret_cast<const unsigned char*>(id->data()), id->size(),
                                        [](void* p) { delete static_cast<std::string*>(p); }, id);
            made->image = image;
            made->x_bearing = (extents.x_bearing - 1) / kColorGlyphScale;
            made->y_bearing = (extents.y_bearing - 1) / kColorGlyphScale;
        }
        cairo_scaled_font_destroy(scaled);
        found = color_glyphs_.emplace(key, std::move(made)).first;
    }
    const ColorGlyph& picture = *found->second;
    if (!picture.image) return;
    cairo_save(cr);
    cairo_translate(cr, x + picture.x_bearing, y + picture.y_bearing);
    cairo_scale(cr, 1 / kColorGlyphScale, 1 / kColorGlyphScale);
    cairo_set_source_surface(cr, picture.image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    cairo_paint(cr);
    cairo_restore(cr);
}

void append_path(cairo_t* cr, const Path& path) {
    for (const PathSegment& s : path) {
        const float* p = s.points;
        switch (s.op) {
        case PathSegment::Op::Move: cairo_move_to(cr, p[0], p[1]); break;
        case PathSegment::Op::Line: cairo_line_to(cr, p[0], p[1]); break;
        case PathSegment::Op::Cubic: cairo_curve_to(cr, p[0], p[1], p[2], p[3], p[4], p[5]); break;
        case PathSegment::Op::Close: cairo_close_path(cr); break;
        }
    }
}

void fill_rounded(cairo_t* cr, Ink fill, std::optional<Ink> border, float x, float y, float width,
                  float height, float radius) {
    auto path = rounded_path(x, y, width, height, radius);
    if (!path) return;
    cairo_new_path(cr);
    append_path(cr, *path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    set_ink(cr, fill);
    if (border) {
        cairo_fill_preserve(cr);
        set_ink(cr, *border);
        cairo_set_line_width(cr, 0.7);
        cairo_set_miter_limit(cr, 10);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
}

}  // namespace pdf
