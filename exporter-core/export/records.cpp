/*
 * Gives page sizes in points and builds exhibit labels, so that position 7 becomes "ATT-0007".
 */
#include "export/records.h"

#include <fmt/format.h>

namespace export_ {

PageDimensions dimensions_of(PageSize size) {
    return size == PageSize::A4 ? PageDimensions{595.28f, 841.89f} : PageDimensions{612.0f, 792.0f};
}

std::string Exhibit::label_for(std::uint64_t position) { return fmt::format("ATT-{:04}", position); }

}  // namespace export_
