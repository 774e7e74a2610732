#include "export/export_controller.h"

#include <QQmlEngine>

#include "process/quit_guard.h"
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
    if (isRunning() || stoppingToQuit()) return;
    auto* model = new ExportModel(std::move(session), std::move(conversation), pools_, defaults_, exporter_, this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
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
    emit currentChanged();
    emit runningChanged();
    // Later: the sheet that asked may still be inside one of its handlers.
    if (old) old->deleteLater();
}

void ExportController::guardQuit(QuitGuard& guard) {
    guard.add(this, &ExportController::runningChanged,
              {QStringLiteral("An export is running."),
               QStringLiteral("If you quit now, the export is cancelled and its unfinished folder is removed."),
               QStringLiteral("Cancel Export and Quit"), QStringLiteral("Keep Exporting"), [this] { return isRunning(); },
               [this] { current_->stopToQuit(); }});
}

}  // namespace qv
