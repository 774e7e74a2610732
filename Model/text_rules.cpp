/*
 * Trims by moving two indexes inwards and copying once what lies between them.
 */
#include "text_rules.h"

namespace qv {

namespace {

bool isSpaceOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

QString trimSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    // In a text of blanks alone `begin` reaches `end`, and the result is empty.
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin])) ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

}  // namespace qv
