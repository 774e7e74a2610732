/*
 * Finds the partial folders that exports left directly inside a destination, by the shape of their
 * names, and logs a warning for each. Nothing is removed or changed.
 */
#include "export/unfinished_exports.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace qv {

namespace {

Q_LOGGING_CATEGORY(exportLog, "quorvance.exports")

const QString kPartialPrefix = QStringLiteral(".");
const QString kPartialSuffix = QStringLiteral(".partial");

// The name must be longer than prefix and suffix together, 1 + 8 = 9 characters. So ".a.partial"
// counts, while ".partial", whose one dot would serve as both, does not.
bool isUnfinishedExport(const QFileInfo& entry) {
    const QString name = entry.fileName();
    return entry.isDir() && !entry.isSymLink() && name.size() > kPartialPrefix.size() + kPartialSuffix.size() &&
           name.startsWith(kPartialPrefix) && name.endsWith(kPartialSuffix);
}

}  // namespace

QStringList unfinishedExports(const QString& folder) {
    // The core writes into absolute destinations only.
    if (folder.isEmpty() || QDir::isRelativePath(folder)) return {};
    QStringList found;
    // Without the Hidden flag these folders would not be listed, since their names begin with a
    // dot.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries)
        if (isUnfinishedExport(entry)) found.append(entry.filePath());
    return found;
}

void reportUnfinishedExports(const QString& folder) {
    for (const QString& path : unfinishedExports(folder))
        qCWarning(exportLog).noquote() << "an export did not finish and left its partial folder" << path;
}

}  // namespace qv
