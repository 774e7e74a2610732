#include "export/pdf/layout.h"

#include <cairo.h>

namespace pdf {

Font::Font(std::uint64_t id, std::string file, std::uint32_t face_index, bool color,
           cairo_font_face_t* face)
    : id_(id), file_(std::move(file)), face_index_(face_index), color_(color), face_(face) {}

Font::~Font() {
    if (face_) cairo_font_face_destroy(face_);
}

float Text::height() const {
    if (layout.lines.empty()) return 0;
    return layout.lines.back().bottom - layout.lines.front().top;
}

Pages Composition::paginate() const {
    const float top = margin + 26;
    const float bottom = height - margin - 30;
    const float available = bottom - top;

    Pages pages(1);
    float y = top;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const bool page_empty = pages.back().empty();

        // The chain: this row and the rows that keep-with-next ties to it.
        // Summing stops once the chain neither fits below y nor on a fresh
        // page: heights are not negative, so the sum can only grow and both
        // decisions below are already settled. A long kept run thus costs a
        // page's worth of rows per row instead of the whole run.
        float chain = row.height;
        if (row.keep_with_next) {
            for (std::size_t j = i + 1;
                 j < rows.size() && (chain <= available || y + chain <= bottom); ++j) {
                chain += rows[j].height;
                if (!rows[j].keep_with_next) break;
            }
        }

        bool page_break;
        if (y + chain <= bottom) {
            page_break = !page_empty && row.break_before;
        } else if (chain > available) {
            page_break = !page_empty && (row.break_before || y + row.height > bottom);
        } else {
            page_break = !page_empty;
        }
        if (page_break) {
            pages.emplace_back();
            y = top;
        }
        pages.back().push_back(Placement{i, y});
        y += row.height;
    }
    return pages;
}

}  // namespace pdf
