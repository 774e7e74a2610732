// A fontconfig configuration over a fixed set of font files (DejaVu Sans and
// DejaVu Sans Mono, Noto Sans Arabic, Noto Color Emoji, all from packages
// scripts/install-deps installs) with the generic-family aliases, so that
// tests get the same widths and page breaks on every machine.
#pragma once

#include <expected>
#include <string>

#include "export/pdf/typesetter.h"

extern "C" {
typedef struct _FcConfig FcConfig;
}

namespace pdf {

// A new configuration (the caller owns one reference; release it with
// FcConfigDestroy), or which font file is missing or unreadable.
std::expected<FcConfig*, std::string> fixed_font_config();

// A typesetter over the fixed fonts, or which font file is missing.
std::expected<Typesetter, std::string> fixed_typesetter();

}  // namespace pdf
