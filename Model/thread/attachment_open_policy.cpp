/*
 * Decides between opening a file and showing it in its folder by asking the MIME database twice,
 * once by content and once by name. Each answer goes through opensInViewer(), which accepts whole
 * families by prefix and single types from a fixed list. Reveal is the result whenever a check
 * fails, so an unknown type is never opened.
 */
#include "thread/attachment_open_policy.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

namespace qv {

namespace {

// Compared as whole names, so an alias of a listed type does not match. The set is built on the
// first call, which C++ guards when several threads arrive at once.
const QSet<QString>& viewerTypes() {
    static const QSet<QString> types = {
        QStringLiteral("application/pdf"),
        QStringLiteral("text/plain"),
        QStringLiteral("text/vcard"),
        QStringLiteral("text/x-vcard"),
        QStringLiteral("text/directory"),
        QStringLiteral("text/csv"),
        QStringLiteral("application/rtf"),
        QStringLiteral("text/rtf"),
        QStringLiteral("application/msword"),
        QStringLiteral("application/vnd.ms-excel"),
        QStringLiteral("application/vnd.ms-powerpoint"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
        QStringLiteral("application/vnd.oasis.opendocument.text"),
        QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"),
        QStringLiteral("application/vnd.oasis.opendocument.presentation"),
        QStringLiteral("application/vnd.apple.pages"),
        QStringLiteral("application/vnd.apple.numbers"),
        QStringLiteral("application/vnd.apple.keynote"),
        QStringLiteral("application/x-iwork-pages-sffpages"),
        QStringLiteral("application/x-iwork-numbers-sffnumbers"),
        QStringLiteral("application/x-iwork-keynote-sffkey"),
        QStringLiteral("application/zip"),
        QStringLiteral("application/gzip"),
        QStringLiteral("application/x-tar"),
        QStringLiteral("application/x-7z-compressed"),
        QStringLiteral("application/vnd.rar"),
        QStringLiteral("application/x-rar"),
        QStringLiteral("application/x-bzip2"),
        QStringLiteral("application/x-xz"),
    };
    return types;
}

}  // namespace

bool opensInViewer(const QString& mimeType) {
    // Must come before the prefix test below, which would accept it as an image.
    if (mimeType == u"image/svg+xml") return false;  // a document that can hold scripts
    if (mimeType.startsWith(u"image/") || mimeType.startsWith(u"audio/") || mimeType.startsWith(u"video/")) return true;
    return viewerTypes().contains(mimeType);
}

OpenAction attachmentOpenAction(const QString& path) {
    const QMimeDatabase database;
    const QFileInfo file(path);
    // A missing file or a folder ends here, before the database is asked.
    if (!file.isFile()) return OpenAction::reveal;
    const QMimeType byContent = database.mimeTypeForFile(file, QMimeDatabase::MatchContent);
    // Content that is not recognised gets the default type application/octet-stream, which is not
    // on the list, so it is revealed.
    if (!byContent.isValid() || !opensInViewer(byContent.name())) return OpenAction::reveal;
    // A name that says nothing lets the desktop go by the content too.
    const QMimeType byName = database.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    // A PDF named "a.sh" passes the content check, but its name says shell script, so it is
    // revealed. The same PDF named "a" has only the default type by name, which is skipped, and it
    // opens.
    if (byName.isValid() && !byName.isDefault() && !opensInViewer(byName.name())) return OpenAction::reveal;
    return OpenAction::open;
}

}  // namespace qv
