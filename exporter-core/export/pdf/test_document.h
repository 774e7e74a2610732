// A small document for the writer's tests: one row of text with a picture.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "export/pdf/layout.h"
#include "export/pdf/render.h"
#include "export/pdf/typesetter.h"

namespace pdf::testing {

struct SmallDocument {
    Typesetter typesetter;  // over the fixed test fonts
    Composition composition;
    Chrome chrome;          // only a heading
};

// One row `row_height` points tall: `text` in 10.5-point dark ink and,
// 20 points below it, the picture in `picture_bytes` drawn `side` points square.
SmallDocument text_and_picture(std::string_view text, const std::vector<std::uint8_t>& picture_bytes, float side,
                               float row_height);

}  // namespace pdf::testing
