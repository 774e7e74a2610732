// The small test document (no tests here).
#include "export/pdf/test_document.h"

#include <fontconfig/fontconfig.h>

#include "export/pdf/fixed_fonts.h"
#include "export/pdf/picture.h"

namespace pdf::testing {

namespace {
Typesetter fixed_typesetter() {
    FcConfig* config = fixed_font_config();
    Typesetter typesetter(config);
    FcConfigDestroy(config);
    return typesetter;
}
}  // namespace

SmallDocument text_and_picture(std::string_view text, const std::vector<std::uint8_t>& picture_bytes, float side,
                               float row_height) {
    SmallDocument document{fixed_typesetter(), {}, {}};
    Composition& c = document.composition;
    Span span{text, 10.5f, {24, 24, 27}};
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
