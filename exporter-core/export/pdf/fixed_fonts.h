// A fontconfig configuration over a fixed set of Debian font files (DejaVu,
// Noto Sans Arabic, Noto Color Emoji) with the generic-family aliases, so
// that tests get the same widths and page breaks on every machine.
#pragma once

extern "C" {
typedef struct _FcConfig FcConfig;
}

namespace pdf {

// A new configuration (the caller owns one reference; release it with
// FcConfigDestroy), or nullptr when one of the font files is not installed.
FcConfig* fixed_font_config();

}  // namespace pdf
