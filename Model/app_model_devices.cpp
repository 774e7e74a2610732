// AppModel's device side: it owns the polling loop, the backup jobs and the
// pairing controller, and closes sessions before a device backup rewrites
// their folder.
#include <QQmlEngine>
#include <filesystem>

#include "app_folders.h"
#include "app_model.h"
#include "device_backup_jobs.h"
#include "device_polling.h"
#include "pairing_controller.h"

namespace qv {

namespace {

// Follows symbolic links in the part of the path that exists, so two spellings of one folder
// compare equal. On an error the result is empty, and the path as given is used, only tidied of
// dots and doubled separators.
std::filesystem::path comparable(const std::string& path) {
    std::error_code ignored;
    auto canonical = std::filesystem::weakly_canonical(path, ignored);
    return (canonical.empty() ? std::filesystem::path(path) : canonical).lexically_normal();
}

}  // namespace

void AppModel::makeDeviceSide() {
    auto calls = coreDeviceCalls();
    polling_ = std::make_unique<DevicePolling>(*this, pools_, calls);
    deviceJobs_ = std::make_unique<DeviceBackupJobs>(*this, pools_, calls);
    pairing_ = std::make_unique<PairingController>(*polling_, pools_, calls);
    // These objects have no QObject parent and belong to unique_ptrs; the QML engine must not
    // delete them.
    QQmlEngine::setObjectOwnership(deviceJobs_.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(pairing_.get(), QQmlEngine::CppOwnership);
}

void AppModel::setDeviceCalls(DeviceCalls calls, std::chrono::milliseconds pollInterval) {
    // Polling is replaced before pairing is made, because the new controller is given a reference
    // to it. The jobs object stays and only takes the new calls.
    polling_ = std::make_unique<DevicePolling>(*this, pools_, calls, pollInterval);
    deviceJobs_->setCalls(calls);
    pairing_ = std::make_unique<PairingController>(*polling_, pools_, calls);
    QQmlEngine::setObjectOwnership(pairing_.get(), QQmlEngine::CppOwnership);
}

void AppModel::startPolling() { polling_->start(); }

void AppModel::refreshDevices() { polling_->refreshDevices(); }

std::string AppModel::backupRoot() const { return folders_.backupRoot().toStdString(); }

void AppModel::closeSessionsOf(const std::string& folder) {
    const auto target = comparable(folder);
    // The paths are gathered first because closeSession erases from sessions_, which would
    // invalidate the loop's iterator.
    std::vector<std::string> open;
    for (const auto& [path, model] : sessions_)
        if (comparable(path) == target) open.push_back(path);
    for (const auto& path : open) closeSession(path);
}

}  // namespace qv
