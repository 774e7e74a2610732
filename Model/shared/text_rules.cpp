/*
 * Trims both ends of a text with one shared loop, given a different test for which characters to
 * drop.
 */
#include "shared/text_rules.h"

namespace qv {

namespace {

// Line breaks are control characters or have separator categories of their own, so they fail this
// test and stay.
bool isSpaceOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Every White_Space character lies in the Basic Multilingual Plane.
bool isWhiteSpace(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
           u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

template <typename Trimmed>
QString trimmed(const QString& text, Trimmed isTrimmed) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin])) ++begin;
    while (end > begin && isTrimmed(text[end - 1])) --end;
    // In a text of nothing but trimmed characters, begin has reached end, so this is empty.
    return text.mid(begin, end - begin);
}

}  // namespace

QString trimSpacesAndTabs(const QString& text) { return trimmed(text, isSpaceOrTab); }

QString trimWhiteSpace(const QString& text) { return trimmed(text, isWhiteSpace); }

}  // namespace qv
