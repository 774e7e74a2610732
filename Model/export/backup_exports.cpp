/*
 * Keeps one entry for each export model that runs, so that start() can tell whether another run
 * uses the same session.
 */
#include "export/backup_exports.h"

#include <algorithm>

namespace qv {

bool BackupExports::start(const void* session, const QObject* run) {
    // Must come before the search, or a run started again would count itself as another.
    end(run);
    const bool another = std::ranges::any_of(running_, [session](const Running& r) { return r.session == session; });
    running_.push_back({session, run});
    return another;
}

void BackupExports::end(const QObject* run) {
    std::erase_if(running_, [run](const Running& r) { return r.run == run; });
}

}  // namespace qv
