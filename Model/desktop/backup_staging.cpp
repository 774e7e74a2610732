/*
 * Decides whether a path lies in a backup root's staging folder, and clears that folder after an
 * interrupted backup. The check compares device and inode numbers up the path's parents instead of
 * comparing text. The clearing first moves backups that stand aside back to the root and only then
 * deletes the rest; the other way round, a last good backup would be lost.
 */
#include "desktop/backup_staging.h"

#include <QLoggingCategory>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace qv::backup_staging {

namespace {

Q_LOGGING_CATEGORY(stagingLog, "quorvance.folders")

namespace fs = std::filesystem;

const std::string previousSuffix = ".previous";

fs::path stagingFolder(const std::string& backupRoot) { return fs::path(backupRoot) / ".staging"; }

}  // namespace

bool contains(const std::string& backupRoot, const std::string& path) {
    struct stat staging {};
    if (::stat(stagingFolder(backupRoot).c_str(), &staging) != 0) return false;
    // Links and ".." resolved first: a folder's parent is then its parent on disk.
    std::error_code ignored;
    // The weak form accepts a tail that does not exist, so a missing entry below the staging
    // folder still resolves to a path inside it.
    fs::path resolved = fs::weakly_canonical(fs::path(path), ignored);
    if (resolved.empty()) resolved = fs::absolute(fs::path(path), ignored).lexically_normal();
    // The same folder is the same device and inode, by whichever mount it is reached.
    for (fs::path at = resolved;; at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0 && info.st_dev == staging.st_dev && info.st_ino == staging.st_ino)
            return true;
        // The file system root is its own parent, which ends the climb.
        if (at == at.parent_path() || at.empty()) return false;
    }
}

void clearLeftovers(const std::string& backupRoot) {
    const fs::path staging = stagingFolder(backupRoot);
    struct stat info {};
    // lstat, so a link in place of the folder is not listed below; remove_all then unlinks it.
    if (::lstat(staging.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
        std::error_code error;
        for (fs::directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // "B.previous" has 10 characters, 9 of them suffix, which leaves "B". A bare
            // ".previous" would leave an empty name, meaning the backup root itself, and is
            // skipped.
            if (!name.ends_with(previousSuffix) || name.size() == previousSuffix.size()) continue;
            const fs::path home = fs::path(backupRoot) / name.substr(0, name.size() - previousSuffix.size());
            struct stat aside {}, taken {};
            if (::lstat(it->path().c_str(), &aside) != 0 || !S_ISDIR(aside.st_mode)) continue;
            // Only ENOENT proves the place free; after any other error the backup is not moved.
            if (::lstat(home.c_str(), &taken) == 0 || errno != ENOENT) continue;
            if (::rename(it->path().c_str(), home.c_str()) != 0)
                qCWarning(stagingLog) << "could not put back" << it->path().c_str() << ":" << std::strerror(errno);
        }
    }
    std::error_code error;
    fs::remove_all(staging, error);
    if (error) qCWarning(stagingLog) << "could not remove" << staging.c_str() << ":" << error.message().c_str();
}

}  // namespace qv::backup_staging
