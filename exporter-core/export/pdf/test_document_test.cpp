// The small test document (no tests here).
#include "export/pdf/test_document.h"

#include <stdexcept>
#include <utility>

#include "export/pdf/fixed_fonts.h"
#include "export/pdf/picture.h"

namespace pdf::testing {

namespace {
// The test that asked for the document ends with the reason.
Typesetter fixed_typesetter_or_throw() {
    auto made = fixed_typesetter();
    if (!made) throw std::runtime_error(made.error());
    // `*made` is an lvalue, so a plain return would ask for a copy; Typesetter can only be moved,
    // hence the explicit move out of the result.
    return std::move(*made);
}
}  // namespace

SmallDocument text_and_picture(std::string_view text, const std::vector<std::uint8_t>& picture_bytes, float side,
                               float row_height) {
    SmallDocument document{fixed_typesetter_or_throw(), {}, {}};
    Composition& c = document.composition;
    Span span{text, 10.5f, {24, 24, 27}};
    // Uses the typesetter the document carries. The text wraps at 300 points, so a longer one gets
    // more lines, while the row keeps the height the caller gave. The span need only outlive this
    // call.
    c.texts.push_back(document.typesetter.spans(std::span(&span, 1), 300));
    c.images.push_back(*Picture::decode(picture_bytes));
    Row row;
    row.items.push_back(Item::Text{50, 0, 0, {0, 1}});
    row.items.push_back(Item::Image{50, 20, side, side, 0});
    row.height = row_height;
    c.rows.push_back(row);
    document.chrome.heading = "Heading";
    return document;
}

}  // namespace pdf::testing
