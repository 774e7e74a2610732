/*
 * Copies each device progress report into the observer's own struct and forwards it directly,
 * within the call that delivers it.
 */
#include "backup_progress_adapter.h"

#include <functional>

namespace ffi {

device::ProgressCallback backup_progress_adapter(std::shared_ptr<BackupObserver> observer) {
    return std::make_shared<const std::function<void(const device::Progress&)>>(
        [observer = std::move(observer)](const device::Progress& progress) {
            observer->on_progress(BackupProgress{progress.percent, progress.bytes_done, progress.files_received});
        });
}

}  // namespace ffi
