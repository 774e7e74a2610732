// The progress callback of a device backup over the application's observer.
#pragma once

#include <memory>

#include "callbacks.h"
#include "device/backup_progress.h"

namespace ffi {

// Each report passed on unchanged (a negative percent stays negative). It
// holds one reference of the observer for as long as the backup keeps it.
device::ProgressCallback backup_progress_adapter(std::shared_ptr<BackupObserver> observer);

}  // namespace ffi
