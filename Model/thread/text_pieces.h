// Where a long message text is cut to be shown in pieces.
//
// The window lays a text out whole on the main thread, at a cost that grows
// with its length: a message of a million characters froze the window for
// seconds, and again whenever its row came back into view. The thread shows
// such a text as consecutive pieces of one bubble, each a row of its own
// that is made only when it comes into view, so that no layout is longer
// than a piece's.
#pragma once

#include <QStringView>
#include <vector>

namespace qv {

// The most UTF-16 code units in one piece.
inline constexpr qsizetype kMaxPieceUnits = 2000;

// The offsets at which the pieces of `text` start: 0 first, then each cut.
// A text of at most `maxUnits` is one piece. Otherwise each piece takes at
// most `maxUnits` units and is cut after the last line break of its second
// half, else after the last white space there, else at the last boundary
// between two characters as the reader sees them (never inside a surrogate
// pair, a combining sequence or an emoji sequence).
std::vector<qsizetype> pieceStarts(QStringView text, qsizetype maxUnits = kMaxPieceUnits);

// The length of the first piece of `text`: pieceStarts(text, maxUnits)[1],
// or the whole length when the text is one piece; reads no further than
// the first piece needs.
qsizetype firstPieceLength(QStringView text, qsizetype maxUnits = kMaxPieceUnits);

// Whether the character ends a line (LF, CR, NEL, U+2028, U+2029).
bool isLineBreak(QChar c);

}  // namespace qv
