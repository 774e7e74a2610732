// The fonts the window draws with, loaded from the files of their Debian packages
// so that the window looks the same whatever fonts a desktop happens to have:
// Inter for text, JetBrains Mono for monospaced text, Material Icons for icons
// and Noto Color Emoji for emoji inside texts.
#pragma once

#include <QStringList>

namespace qv {

// Loads the fonts and makes Inter, with the emoji font behind it, the
// application's default. Returns the files that could not be loaded.
QStringList loadAppFonts();

QString textFontFamily();
QString monoFontFamily();

}  // namespace qv
