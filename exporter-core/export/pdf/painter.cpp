#include "export/pdf/painter.h"

#include <cairo.h>

namespace pdf {

Painter::Painter() = default;
Painter::~Painter() {
    for (auto& [key, face] : fonts_) cairo_font_face_destroy(face);
    if (overlay_face_) cairo_font_face_destroy(overlay_face_);
}

void Painter::draw_lines(cairo_t*, const Text&, LineRange, float, float) {}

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
    cairo_set_source_rgb(cr, fill.r / 255.0, fill.g / 255.0, fill.b / 255.0);
    if (border) {
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, border->r / 255.0, border->g / 255.0, border->b / 255.0);
        cairo_set_line_width(cr, 0.7);
        cairo_set_miter_limit(cr, 10);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
}

}  // namespace pdf
