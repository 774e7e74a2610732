/*
 * Keeps the added steps in one list, flagged for every run or the first alone, and walks it after
 * the work root.
 */
#include "process/start_task.h"

#include <utility>

#include "desktop/app_folders.h"

namespace qv {

StartTask::StartTask(QObject* parent) : QObject(parent) {}

StartTask::StartTask(AppFolders& folders, QObject* parent) : QObject(parent), folders_(&folders) {}

void StartTask::then(std::function<void()> step) {
    steps_.push_back({std::move(step), true});
}

void StartTask::once(std::function<void()> step) {
    steps_.push_back({std::move(step), false});
}

void StartTask::run() {
    if (folders_) folders_->workRoot();
    // Set before the loop, so run() called from inside a step counts as a later run.
    const bool first = !std::exchange(ran_, true);
    for (const auto& step : steps_)
        if (first || step.everyRun) step.run();
    emit finished();
}

}  // namespace qv
