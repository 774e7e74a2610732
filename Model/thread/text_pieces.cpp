#include "thread/text_pieces.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace qv {

namespace {

// Units of text after the room's end read to find the character boundaries
// before it: a character ends where what follows says it does.
constexpr qsizetype kBoundaryContext = 64;

// Where the piece that starts at `start` ends, within `maxUnits` units.
qsizetype pieceEnd(QStringView text, qsizetype start, qsizetype maxUnits) {
    const qsizetype room = start + maxUnits;
    const qsizetype half = start + maxUnits / 2;
    auto insideCrLf = [&](qsizetype at) { return text[at - 1] == u'\r' && text[at] == u'\n'; };
    for (qsizetype at = room; at > half; --at)
        if (isLineBreak(text[at - 1]) && !insideCrLf(at)) return at;
    for (qsizetype at = room; at > half; --at)
        if (text[at - 1].isSpace() && !insideCrLf(at)) return at;
    const QStringView window = text.mid(start, std::min(maxUnits + kBoundaryContext, text.size() - start));
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, window.data(), window.size());
    characters.setPosition(maxUnits);
    if (!characters.isAtBoundary()) characters.toPreviousBoundary();
    const qsizetype end = characters.position();
    // A single character longer than a piece (a run of combining marks) is
    // cut where the room ends, never inside a surrogate pair.
    if (end > 0) return start + end;
    return room - (text[room - 1].isHighSurrogate() ? 1 : 0);
}

}  // namespace

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0085);
}

qsizetype firstPieceLength(QStringView text, qsizetype maxUnits) {
    maxUnits = std::max<qsizetype>(maxUnits, 2);
    return text.size() > maxUnits ? pieceEnd(text, 0, maxUnits) : text.size();
}

std::vector<qsizetype> pieceStarts(QStringView text, qsizetype maxUnits) {
    maxUnits = std::max<qsizetype>(maxUnits, 2);
    std::vector<qsizetype> starts{0};
    for (qsizetype start = 0; text.size() - start > maxUnits;) {
        start = pieceEnd(text, start, maxUnits);
        starts.push_back(start);
    }
    return starts;
}

}  // namespace qv
