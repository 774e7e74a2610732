// The icons of the views. The views name icons by the system symbol names the
// window was designed with ("magnifyingglass"); each maps to a glyph of the
// Material Icons font, which the application loads itself.
#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// The font family that holds the glyphs.
QString symbolFontFamily();
// The glyph for a symbol name, as a one-character text; empty for a name that
// has no mapping.
QString symbolGlyph(const QString& name);
// Every name that has a glyph.
QStringList symbolNames();

}  // namespace qv
