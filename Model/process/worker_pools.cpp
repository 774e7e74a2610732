#include "process/worker_pools.h"

#include <QDeadlineTimer>

namespace qv {

WorkerPools::WorkerPools() {
    // Session calls wait on the session's lock behind a long export, so this
    // pool is wider than the machine: a waiting thread must not hold up an
    // unrelated backup's page.
    userInitiated_.setMaxThreadCount(12);
    utility_.setMaxThreadCount(3);
    utility_.setThreadPriority(QThread::LowPriority);
    device_.setMaxThreadCount(4);
    // Listings follow one another and read details in turn.
    deviceListing_.setMaxThreadCount(1);
}

WorkerPools::~WorkerPools() { drain(std::chrono::seconds(5)); }

QThreadPool& WorkerPools::pool(WorkKind kind) {
    switch (kind) {
    case WorkKind::userInitiated: return userInitiated_;
    case WorkKind::utility: return utility_;
    case WorkKind::device: return device_;
    case WorkKind::deviceListing: return deviceListing_;
    }
    return userInitiated_;
}

bool WorkerPools::drain(std::chrono::milliseconds bound) {
    QDeadlineTimer deadline(bound);
    bool idle = true;
    for (QThreadPool* pool : {&userInitiated_, &utility_, &device_, &deviceListing_}) {
        pool->clear();
        idle = pool->waitForDone(static_cast<int>(std::max<qint64>(0, deadline.remainingTime()))) && idle;
    }
    return idle;
}

}  // namespace qv
