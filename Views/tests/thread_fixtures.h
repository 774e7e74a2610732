// What the view tests of the thread read: the thread fixture backup (made
// once per test program by qv_ffi_fixture_backup --thread), opened with the
// real core, and thread models over its conversations in a fixed calendar,
// opening attachments with the given platform services.
// QML: the singleton ThreadFixtures in Quorvance.Testing.
#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QtQml/qqmlregistration.h>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "application/session_model.h"
#include "core_client/session.h"
#include "process/worker_pools.h"
#include "thread/thread_model.h"

class QJSEngine;
class QQmlEngine;

namespace qv {

class ThreadFixtures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // QML's ThreadFixtures: the instance provided to the engine
    // (provideToQml), or else one of the engine's own over its Platform.
    static ThreadFixtures* create(QQmlEngine* engine, QJSEngine*);

    // `platform`: where the threads' attachments open (the engine's Platform).
    explicit ThreadFixtures(PlatformServices& platform, QObject* parent = nullptr);
    ~ThreadFixtures() override;

    // A new thread model of the conversation with this identifier, its first
    // page not yet asked for. Ann's is "+15550001" (450 messages), the group
    // "chat900", Dan's attachments "+15550004".
    Q_INVOKABLE qv::ThreadModel* thread(const QString& identifier);
    // A thread whose every page read fails with `text`.
    Q_INVOKABLE qv::ThreadModel* failingThread(const QString& text);
    // A thread whose page reads wait until releaseHeld(), then find no
    // messages: its first load stays under way as long as a test needs.
    Q_INVOKABLE qv::ThreadModel* heldThread();
    Q_INVOKABLE void releaseHeld();
    // A thread of three messages with Ann: a short one, then one of her own
    // whose text is longText(length), then a short one of Ann's.
    Q_INVOKABLE qv::ThreadModel* longMessageThread(int length);
    // Lines of a forwarded log, `length` characters in all.
    Q_INVOKABLE static QString longText(int length);
    // A session model of the fixture backup, not yet opened; with
    // `withoutConversations` it opens as a backup that holds none.
    Q_INVOKABLE qv::SessionModel* session(bool withoutConversations);
    // The fixture backup's folder.
    Q_INVOKABLE QString backupPath();

private:
    void open();
    ThreadModel* prepared(ThreadModel* model);
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<core_client::BackupSession> session_;
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    WorkerPools pools_;
    PlatformServices& platform_;
};

}  // namespace qv
