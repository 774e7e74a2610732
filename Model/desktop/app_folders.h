// The three folders the window writes to disk:
//  - appSupport: "Dellmorrow" in the user's data folder (~/.local/share), made on first use;
//  - backupRoot: "Backups" inside it, where device backups go (made by the backup itself);
//  - workRoot: "Dellmorrow/work" in the user's cache folder (~/.cache), where the core
//    unpacks every opened backup. It is emptied once per process, on its first use.
//
// Emptying the work root destroys decrypted session folders, so only one running
// instance may do it: the instance that holds "work.lock" beside the work root. A
// second instance gets the lock refused (claimWorkRoot() is false), never wipes,
// and is expected to stop. The wipe unlinks a symlinked work root instead of
// following it, and the folder always ends as a real directory with mode 0700.
//
// Every member is safe to call from any thread; each folder is worked out once.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>
#include <mutex>

namespace qv {

class AppFolders {
public:
    // The user's base folders under which the program keeps its own.
    struct Bases {
        QString applicationSupport;  // ~/.local/share
        QString caches;              // ~/.cache
    };
    static Bases systemBases();

    explicit AppFolders(Bases bases = systemBases());
    ~AppFolders();
    AppFolders(const AppFolders&) = delete;
    AppFolders& operator=(const AppFolders&) = delete;

    // The folders of this process (the system bases), alive until exit.
    static AppFolders& shared();

    // Takes the instance lock beside the work root and keeps it for this
    // object's life. True when this object holds it (also on a second call);
    // false when another live process does.
    bool claimWorkRoot();
    bool holdsWorkRoot() const;

    QString appSupport() const;
    QString backupRoot() const;
    // First use: when this object holds the lock (taken here if nobody has it),
    // removes the folder with everything in it; then makes sure it exists as a
    // directory of ours with mode 0700. Failures are logged, never reported:
    // the core call that needs the folder reports its own error.
    QString workRoot() const;

    // Before the process ends: when this object holds the lock, removes
    // everything inside the work root (links unfollowed), whatever still
    // uses it. True when the work root is empty then or absent, false when
    // something could not be removed or the lock is another's.
    bool emptyWorkRoot() const;

    // Where the instance lock lives: "work.lock" beside the work root.
    QString lockPath() const;

private:
    Bases bases_;
    mutable std::mutex lockMutex_;
    mutable std::unique_ptr<QLockFile> lock_;

    bool claimLocked() const;
    mutable std::once_flag appSupportOnce_;
    mutable std::once_flag workRootOnce_;
};

}  // namespace qv
