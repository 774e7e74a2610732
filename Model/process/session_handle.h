// An opened backup shared by the models that read it: the session model's
// open state, the thread model, an export and any call in flight.
//
// The last holder to let go deletes the session's work folder, which may hold
// thousands of extracted attachments. When that happens on the main thread the
// deletion is handed to a worker, so the window never waits for the disk.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <memory>
#include <utility>

#include "core_client/session.h"
#include "process/worker_pools.h"

namespace qv {

using BackupSessionHandle = std::shared_ptr<core_client::BackupSession>;

// Shares `value`; whoever drops the last reference on the main thread hands
// the destruction to the utility pool, while the pools are there (after them,
// at the end of the process, it is destroyed in place).
template <typename T>
std::shared_ptr<T> shareReleasedOffMainThread(T value, WorkerPools& pools) {
    return std::shared_ptr<T>(new T(std::move(value)), [pools = &pools, alive = pools.lifetime()](T* object) {
        auto* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread() || alive.expired()) {
            delete object;
            return;
        }
        // Held by a shared_ptr so that the object is destroyed also when the
        // pool drops the work unstarted (at a bounded drain on quit).
        pools->post(WorkKind::utility, [owned = std::shared_ptr<T>(object)]() mutable { owned.reset(); });
    });
}

inline BackupSessionHandle shareSession(core_client::BackupSession session, WorkerPools& pools) {
    return shareReleasedOffMainThread(std::move(session), pools);
}

}  // namespace qv
