// Exports that did not finish. The core writes a package under the hidden
// name ".<name>.partial" inside its destination and gives it its own name
// once it is whole, so such a folder is what an export left behind: one
// whose failure could not remove it, or one running when the process ended.
#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// The unfinished export folders directly inside `folder`, as paths in the
// order of their names; links are not followed. None for an empty or
// relative `folder`, which no export writes into.
QStringList unfinishedExports(const QString& folder);

// Writes one warning to the log for each unfinished export in `folder` (the
// folder of the last export, where one would be found), so that a package
// cut short by a crash does not go unnoticed.
void reportUnfinishedExports(const QString& folder);

}  // namespace qv
