/*
 * Runs its steps one after another on the calling thread, and emits finished once the last has
 * returned.
 */
#include "platform/start_task.h"

#include "platform/app_folders.h"

namespace qv {

StartTask::StartTask(QObject* parent) : QObject(parent) {}

StartTask::StartTask(AppFolders& folders, QObject* parent) : QObject(parent), folders_(&folders) {}

void StartTask::then(std::function<void()> step) {
    steps_.push_back(std::move(step));
}

void StartTask::run() {
    if (folders_) folders_->workRoot();
    // The list is kept, so another run repeats them.
    for (const auto& step : steps_) step();
    emit finished();
}

}  // namespace qv
