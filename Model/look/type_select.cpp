/*
 * Two passes over the list share one prefix test, so an item that begins with the typed text wins
 * over an earlier one that matches only after a slash.
 */
#include "look/type_select.h"

namespace qv {

namespace {

bool beginsWith(QStringView text, const QString& typed) {
    if (text.size() < typed.size()) return false;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = text[i] == u'_' ? QChar(u' ') : text[i];
        if (c.toCaseFolded() != typed[i].toCaseFolded()) return false;
    }
    return true;
}

}  // namespace

int typeSelectIndex(const QStringList& items, QStringView typed) {
    if (typed.isEmpty()) return -1;
    const QString wanted = typed.toString();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (beginsWith(items[i], wanted)) return int(i);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QStringView item = items[i];
        // Each slash is tried in turn, so "knox" finds "America/Indiana/Knox" by its second.
        for (qsizetype slash = item.indexOf(u'/'); slash >= 0; slash = item.indexOf(u'/', slash + 1))
            if (beginsWith(item.mid(slash + 1), wanted)) return int(i);
    }
    return -1;
}

}  // namespace qv
