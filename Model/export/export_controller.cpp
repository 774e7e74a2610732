/*
 * Owns the model of the export sheet from begin() to dismiss(), passes its state changes on as
 * runningChanged and tells the quit guard what leaving would do. Models are swapped in replace(),
 * which sets the pointer before it emits, so handlers already see the new one.
 */
#include "export/export_controller.h"

#include <QQmlEngine>

#include "export/leave_questions.h"
#include "thread/thread_model.h"

namespace qv {

ExportController::ExportController(WorkerPools& pools, UserDefaults& defaults, ConversationExporter exporter,
                                   QObject* parent)
    : QObject(parent), pools_(pools), defaults_(defaults), exporter_(std::move(exporter)) {}

ExportController::~ExportController() = default;

void ExportController::begin(ThreadModel* thread) {
    if (!thread || !thread->session()) return;
    begin(thread->session(), thread->conversation());
}

void ExportController::begin(BackupSessionHandle session, core_client::Conversation conversation) {
    if (current_) return;
    auto* model = new ExportModel(std::move(session), std::move(conversation), pools_, defaults_, exporter_, this);
    // Set explicitly, so that the QML engine does not delete a model the sheet reads through
    // `current`.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    model->setBackupExports(backupExports_);
    connect(model, &ExportModel::stateChanged, this, &ExportController::runningChanged);
    replace(model);
}

void ExportController::dismiss() {
    if (isRunning() || stoppingToQuit()) return;
    replace(nullptr);
}

void ExportController::replace(ExportModel* model) {
    ExportModel* old = std::exchange(current_, model);
    if (old == model) return;
    // Noted while the old model still exists: with the sheet closed, leaveQuestion() has only this
    // to go by.
    if (old) lastFinished_ = old->state() == ExportModel::State::Finished;
    emit currentChanged();
    emit runningChanged();
    // Later: the sheet that asked may still be inside one of its handlers.
    if (old) old->deleteLater();
}

void ExportController::guardQuit(QuitGuard& guard) {
    // The callbacks read current_ when they are called, so one registration serves every later
    // export.
    guard.add(this, &ExportController::runningChanged,
              {[this](Leaving leaving) { return leaveQuestion(leaving); }, [this] { return isRunning(); },
               [this](Leaving leaving) { current_->stopToQuit(leaving); }});
}

QuitQuestion ExportController::leaveQuestion(Leaving leaving) const {
    using leave_questions::ExportStage;
    // Stopped is what remains for an export that failed, was cancelled or was never started; the
    // branches below replace it for one that runs or has finished.
    ExportStage stage = ExportStage::Stopped;
    if (isRunning())
        stage = current_->pastLastCancel() ? ExportStage::PastLastCancel : ExportStage::Cancellable;
    else if (current_ ? current_->state() == ExportModel::State::Finished : lastFinished_)
        stage = ExportStage::Finished;
    return leave_questions::exportQuestion(leaving, stage);
}

}  // namespace qv
