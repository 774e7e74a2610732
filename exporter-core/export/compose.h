// The pieces of "Messages.pdf" that are decided apart from the layout: the
// inks and text styles of the document, the size text of an attachment and
// the colour of a message's bubble. `Job::compose` (job.h) puts them together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/job.h"
#include "export/pdf/layout.h"
#include "store/records.h"

namespace export_ {

namespace ink {
inline constexpr pdf::Ink dark{24, 24, 27};
inline constexpr pdf::Ink grey{105, 105, 112};
inline constexpr pdf::Ink stamp_red{140, 28, 28};
inline constexpr pdf::Ink rule_grey{205, 205, 210};
inline constexpr pdf::Ink own_imessage{214, 232, 255};
inline constexpr pdf::Ink own_other_service{214, 243, 218};
inline constexpr pdf::Ink other_party{236, 236, 240};
inline constexpr pdf::Ink chip_fill{250, 250, 251};
}  // namespace ink

// "1023 bytes", "2 KB" (rounded, no decimals) or "3.0 MB" (one decimal).
std::string size_text(std::uint64_t bytes);

// Own messages are blue when sent as iMessage or without a service, green
// for any other service; the other party's are always grey.
pdf::Ink bubble_fill(const messages::Message& message);

// The first `count` characters (Unicode scalar values) of the text, and
// whether more follow.
std::pair<std::string_view, bool> leading_characters(std::string_view text, std::size_t count);

// The height of the band that pagination places rows in.
float page_band_height(const pdf::Composition& composition);

}  // namespace export_
