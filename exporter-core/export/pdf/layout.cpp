#include "export/pdf/layout.h"

#include <cairo.h>

namespace pdf {

Font::Font(std::uint64_t id, std::string file, std::uint32_t face_index, bool color,
           cairo_font_face_t* face, std::string key)
    : id_(id), file_(std::move(file)), face_index_(face_index), color_(color), face_(face), key_(std::move(key)) {}

Font::~Font() {
    if (face_) cairo_font_face_destroy(face_);
}

float Text::height() const {
    if (layout.lines.empty()) return 0;
    return layout.lines.back().bottom - layout.lines.front().top;
}

Paginator::Paginator(float page_height, float margin)
    : top_(margin + 26), bottom_(page_height - margin - 30), available_(bottom_ - top_), y_(top_) {}

void Paginator::add(const RowShape& row) {
    waiting_.push_back(row);
    place_ready();
}

void Paginator::finish() {
    finished_ = true;
    place_ready();
}

void Paginator::place_ready() {
    while (!waiting_.empty()) {
        const RowShape& row = waiting_.front();

        // The chain: this row and the rows that keep-with-next ties to it.
        // Summing stops once the chain neither fits below y nor on a fresh
        // page: heights are not negative, so the sum can only grow and both
        // decisions below are already settled. A long kept run thus costs a
        // page's worth of rows per row instead of the whole run, and only
        // that many rows are ever held back.
        float chain = row.height;
        if (row.keep_with_next) {
            bool settled = false;
            std::size_t j = 1;
            for (;; ++j) {
                if (!(chain <= available_ || y_ + chain <= bottom_)) {
                    settled = true;
                    break;
                }
                if (j == waiting_.size()) break;
                chain += waiting_[j].height;
                if (!waiting_[j].keep_with_next) {
                    settled = true;
                    break;
                }
            }
            // The chain runs past the rows added so far: its end is not
            // known until more come (or none do).
            if (!settled && !finished_) return;
        }

        bool page_break;
        if (y_ + chain <= bottom_) {
            page_break = !page_empty_ && row.break_before;
        } else if (chain > available_) {
            page_break = !page_empty_ && (row.break_before || y_ + row.height > bottom_);
        } else {
            page_break = !page_empty_;
        }
        if (page_break) {
            ++page_;
            y_ = top_;
        }
        placed_.push_back(Placed{next_row_, page_, y_});
        page_empty_ = false;
        y_ += row.height;
        waiting_.pop_front();
        ++next_row_;
    }
}

Pages Composition::paginate() const {
    Paginator paginator(height, margin);
    for (const Row& row : rows)
        paginator.add(RowShape{row.height, row.keep_with_next, row.break_before});
    paginator.finish();
    Pages pages(paginator.pages());
    paginator.drain([&](std::size_t row, std::size_t page, float top) { pages[page].push_back(Placement{row, top}); });
    return pages;
}

}  // namespace pdf
