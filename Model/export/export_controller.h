// The window's one export: the model of the export sheet, made when the user
// asks to export a conversation and kept at window level, so that nothing the
// selection does (another conversation, a finished device backup selecting
// its backup) can destroy an export while it runs.
//
// Main thread only. The model stays the controller's (C++ ownership) until
// the sheet is dismissed; a running one is never dropped.
#pragma once

#include <QObject>
#include <memory>
#include <QtQml/qqmlregistration.h>

#include "core_client/records.h"
#include "export/export_model.h"
#include "process/quit_guard.h"
#include "process/session_handle.h"

namespace qv {

class ThreadModel;
class UserDefaults;
class WorkerPools;

class ExportController : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("thread/thread_model.h")
    QML_ELEMENT
    QML_UNCREATABLE("made by AppModel")
    Q_PROPERTY(qv::ExportModel* current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY runningChanged)

public:
    ExportController(WorkerPools& pools, UserDefaults& defaults,
                     ConversationExporter exporter = coreConversationExporter(), QObject* parent = nullptr);
    ~ExportController() override;

    // How exports made from now on run (tests hold the call).
    void setExporter(ConversationExporter exporter) { exporter_ = std::move(exporter); }
    // The exports of every window, which exports made from now on join.
    void setBackupExports(std::shared_ptr<BackupExports> exports) { backupExports_ = std::move(exports); }

    // A new export of the thread's conversation, unless the sheet is up (its
    // export is not to change under the user) or one runs or stops for the
    // program to quit: then that one stays. Ignored for a thread without an
    // open backup.
    Q_INVOKABLE void begin(qv::ThreadModel* thread);
    void begin(BackupSessionHandle session, core_client::Conversation conversation);
    // The sheet closes: the model is dropped, unless it runs or stops for the
    // program to quit.
    Q_INVOKABLE void dismiss();

    ExportModel* current() const { return current_; }
    bool isRunning() const { return current_ && current_->isRunning(); }
    // The user confirmed quitting while the export ran: it has been asked to
    // stop, and the window closes once it has. Stays true to the end, as the
    // model then stays.
    bool stoppingToQuit() const { return current_ && current_->stoppingToQuit(); }

    // Registers the ask before quitting, or before closing its window,
    // during an export.
    void guardQuit(QuitGuard& guard);
    // What that question says of this window's export, as things stand.
    QuitQuestion leaveQuestion(Leaving leaving) const;

signals:
    void currentChanged();
    // isRunning may have changed.
    void runningChanged();

private:
    void replace(ExportModel* model);

    WorkerPools& pools_;
    UserDefaults& defaults_;
    ConversationExporter exporter_;
    std::shared_ptr<BackupExports> backupExports_;
    ExportModel* current_ = nullptr;  // a child; deleted later when replaced
    bool lastFinished_ = false;       // the export the sheet showed last finished
};

}  // namespace qv
