// Colour emoji fonts keep their pictures as bitmap strikes (the CBLC and CBDT
// tables), each made for one size in pixels per em. Qt's FreeType engine
// scales a strike to the wanted size by the strike's line height (ascender
// minus descender) instead of by its pixels per em, so where the two differ
// every emoji comes out smaller than the text around it: Noto Color Emoji's
// strike is 109 pixels per em with a line of 128, and its emoji drew at 0.85
// of their size. This evens the two out in a copy of the font file's bytes.
#pragma once

#include <QByteArray>

namespace qv {

// The font with each strike's line metrics scaled so that its line height
// equals its pixels per em: the pictures then scale by their em, and the
// ascent and descent that Qt derives stay as they were. Bytes that are not a
// font with a CBLC table come back unchanged.
QByteArray withStrikesScaledByTheirEm(QByteArray font);

}  // namespace qv
