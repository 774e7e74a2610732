#include "look/initials.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace qv {

QString avatarInitials(const QString& title) {
    // Only U+0020 separates words; tabs and other spaces belong to a word. The
    // letter test comes after the two words are picked, so a third word never
    // stands in for one that begins with a digit.
    const QStringList words = title.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 2);
    QString initials;
    for (const QString& word : words) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = graphemes.toNextBoundary();
        const QString first = word.left(end > 0 ? end : word.size());
        if (QChar::isLetter(first.toUcs4().value(0))) initials += first;
    }
    // toUpper maps fully: "ß" becomes "SS".
    return initials.isEmpty() ? QStringLiteral("#") : initials.toUpper();
}

}  // namespace qv
