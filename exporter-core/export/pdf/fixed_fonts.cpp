#include "export/pdf/fixed_fonts.h"

namespace pdf {
FcConfig* fixed_font_config() { return nullptr; }
}  // namespace pdf
