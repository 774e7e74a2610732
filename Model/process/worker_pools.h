// Where the window's blocking work runs, and how its results come back.
//
// Calls into an opened backup block (the core serializes one session's calls,
// and an export holds the session for minutes), so they never run on the main
// thread. Each kind of work has a pool of its own so that one kind waiting
// never starves another: device polling keeps its cadence while a page read
// waits behind an export. Results are delivered on the main thread through a
// context object; when the context is gone by then, the result is dropped.
//
// Work functions must not capture models: they take core handles and plain
// arguments, so that a model is only ever destroyed on the main thread.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

#include "look/picture_decoding.h"

namespace qv {

enum class WorkKind {
    userInitiated,  // opening, pages, attachment files, exports
    utility,        // attachment availability, picture decoding
    device,         // pairing, device backups: each holds its thread while the phone works
    deviceListing,  // device listing and details: never queued behind a backup or a pairing
};

class WorkerPools {
public:
    WorkerPools();
    ~WorkerPools();
    WorkerPools(const WorkerPools&) = delete;
    WorkerPools& operator=(const WorkerPools&) = delete;

    QThreadPool& pool(WorkKind kind);

    // Runs `work` on the kind's pool; `deliver(result)` then runs on the main
    // thread unless the context has been destroyed by then. (QFuture::then
    // with a context is no help here: Qt 6.4 asserts that the context still
    // lives when the work ends.) `deliver` is moved to the main thread before
    // the work's thread lets go of it, so what it holds is released there.
    template <typename Work, typename Deliver>
    void run(WorkKind kind, QObject* context, Work&& work, Deliver&& deliver) {
        pool(kind).start([guard = QPointer<QObject>(context), app = QPointer<QCoreApplication>(QCoreApplication::instance()),
                          work = std::forward<Work>(work), deliver = std::forward<Deliver>(deliver)]() mutable {
            using Result = std::invoke_result_t<Work&>;
            if constexpr (std::is_void_v<Result>) {
                work();
                if (app) {
                    QMetaObject::invokeMethod(app, [guard, deliver = std::move(deliver)]() mutable {
                        if (guard) deliver();
                    }, Qt::QueuedConnection);
                }
            } else {
                Result result = work();
                if (app) {
                    QMetaObject::invokeMethod(app, [guard, deliver = std::move(deliver), result = std::move(result)]() mutable {
                        if (guard) deliver(std::move(result));
                    }, Qt::QueuedConnection);
                }
            }
        });
    }

    // Runs `work` on the kind's pool with no result to deliver.
    template <typename Work>
    void post(WorkKind kind, Work&& work) {
        pool(kind).start(std::forward<Work>(work));
    }

    // Waits for running work, at most `bound` in all; true when every pool
    // is idle. Queued work that has not started is dropped first.
    bool drain(std::chrono::milliseconds bound);

    // Expires when these pools are destroyed: for holders that may outlive
    // them (an object whose deletion was deferred past the pools' end).
    // Check and use it on the main thread, where the pools are destroyed.
    std::weak_ptr<void> lifetime() const { return lifetime_; }

    // The one gate of this process's large picture decodes, for the thread's
    // previews and the exports' pictures alike.
    const std::shared_ptr<LargeDecodeGate>& largeDecodeGate() const { return largeDecodeGate_; }

private:
    std::shared_ptr<LargeDecodeGate> largeDecodeGate_ = std::make_shared<LargeDecodeGate>();
    std::shared_ptr<void> lifetime_ = std::make_shared<int>(0);
    QThreadPool userInitiated_;
    QThreadPool utility_;
    QThreadPool device_;
    QThreadPool deviceListing_;
};

// Runs `fn` on the main thread's event loop at its next turn, unless
// `context` is destroyed before.
template <typename Fn>
void onNextTurn(QObject* context, Fn&& fn) {
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
}

}  // namespace qv
