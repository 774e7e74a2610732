#include "desktop/app_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

Q_LOGGING_CATEGORY(folderLog, "quorvance.folders")

const QString programFolder = QStringLiteral("Dellmorrow");

std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// remove_all unlinks a symbolic link instead of descending into it, the work
// root itself included, so a planted link never gets its target emptied.
void removeWithoutFollowing(const QString& root) {
    std::error_code error;
    std::filesystem::remove_all(toPath(root), error);
    if (error) qCWarning(folderLog) << "could not empty" << root << ":" << error.message().c_str();
}

// Makes `root` a directory of the current user with mode 0700, also when it
// already existed with a wider mode (a removal that failed, an older run).
void ensurePrivateDirectory(const QString& root) {
    std::error_code error;
    const auto path = toPath(root);
    std::filesystem::create_directories(path.parent_path(), error);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        qCWarning(folderLog) << "could not create" << root << ":" << std::strerror(errno);
        return;
    }
    // O_NOFOLLOW: a link in place of the folder is refused, never chmod-ed through.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        qCWarning(folderLog) << root << "is not a directory:" << std::strerror(errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        qCWarning(folderLog) << "could not inspect" << root << ":" << std::strerror(errno);
    } else if (info.st_uid != ::geteuid()) {
        qCWarning(folderLog) << root << "belongs to another user";
    } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        qCWarning(folderLog) << "could not restrict" << root << ":" << std::strerror(errno);
    }
    ::close(fd);
}

}  // namespace

AppFolders::Bases AppFolders::systemBases() {
    return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)};
}

AppFolders::AppFolders(Bases bases) : bases_(std::move(bases)) {}

AppFolders::~AppFolders() = default;

AppFolders& AppFolders::shared() {
    static AppFolders folders;
    return folders;
}

QString AppFolders::appSupport() const {
    const QString folder = bases_.applicationSupport + QLatin1Char('/') + programFolder;
    std::call_once(appSupportOnce_, [&] {
        if (!QDir().mkpath(folder)) qCWarning(folderLog) << "could not create" << folder;
    });
    return folder;
}

QString AppFolders::backupRoot() const {
    return appSupport() + QStringLiteral("/Backups");
}

QString AppFolders::lockPath() const {
    return bases_.caches + QLatin1Char('/') + programFolder + QStringLiteral("/work.lock");
}

bool AppFolders::claimWorkRoot() {
    return claimLocked();
}

bool AppFolders::claimLocked() const {
    std::lock_guard guard(lockMutex_);
    if (lock_) return true;
    const QString path = lockPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto lock = std::make_unique<QLockFile>(path);
    // The lock is held for the whole run: without this, another instance would
    // call it stale after 30 seconds and take it. A crashed holder's lock is
    // still recognised as stale by its dead process id.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        qCInfo(folderLog) << "the work root is held by another instance:" << path;
        return false;
    }
    lock_ = std::move(lock);
    return true;
}

bool AppFolders::holdsWorkRoot() const {
    std::lock_guard guard(lockMutex_);
    return lock_ != nullptr;
}

bool AppFolders::emptyWorkRoot() const {
    if (!holdsWorkRoot()) return false;
    const auto root = toPath(bases_.caches + QLatin1Char('/') + programFolder + QStringLiteral("/work"));
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error) return error == std::errc::no_such_file_or_directory;
    bool emptied = true;
    for (const auto& entry : entries) {
        std::error_code removal;
        std::filesystem::remove_all(entry.path(), removal);
        if (removal) {
            qCWarning(folderLog) << "could not remove" << entry.path().c_str() << ":" << removal.message().c_str();
            emptied = false;
        }
    }
    return emptied;
}

QString AppFolders::workRoot() const {
    const QString folder = bases_.caches + QLatin1Char('/') + programFolder + QStringLiteral("/work");
    std::call_once(workRootOnce_, [&] {
        if (claimLocked()) removeWithoutFollowing(folder);
        ensurePrivateDirectory(folder);
    });
    return folder;
}

}  // namespace qv
