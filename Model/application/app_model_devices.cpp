// AppModel's device side: it owns the polling loop, the backup jobs and the
// pairing controller, and closes sessions before a device backup rewrites
// their folder.
#include <QQmlEngine>
#include <algorithm>
#include <filesystem>

#include "application/app_model.h"
#include "device/device_backup_jobs.h"
#include "device/device_polling.h"
#include "device/device_texts.h"
#include "device/pairing_controller.h"
#include "desktop/app_folders.h"
#include "process/quit_guard.h"

namespace qv {

namespace {

// Reduces different spellings of one folder to the same path, so that a symlink such as
// links/phone pointing at the backup folder U compares equal to U itself. The tail of the path
// need not exist yet. If the file system reports an error the result is empty, and the path is
// only tidied as text, with links left unresolved.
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
    connect(this, &AppModel::backupJobsChanged, deviceJobs_.get(), &DeviceBackupJobs::hostJobsChanged);
    // The guard's callbacks keep a raw pointer to this jobs object, so it must not be replaced
    // while they can still run; setDeviceCalls swaps the calls inside it instead.
    quitGuard_->add(deviceJobs_.get(), &DeviceBackupJobs::changed,
                    {[jobs = deviceJobs_.get()](Leaving) { return device_text::deviceBackupQuitQuestion(jobs->anyRunning()); },
                     [jobs = deviceJobs_.get()] { return jobs->anyRunning(); },
                     [jobs = deviceJobs_.get()](Leaving) { jobs->cancelAll(); }});
    pairing_ = std::make_unique<PairingController>(*polling_, pools_, calls);
    // The unique_ptrs own these objects; without this the QML engine could take ownership of a
    // parentless one and garbage-collect it.
    QQmlEngine::setObjectOwnership(deviceJobs_.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(pairing_.get(), QQmlEngine::CppOwnership);
}

void AppModel::setDeviceCalls(DeviceCalls calls, std::chrono::milliseconds pollInterval) {
    polling_ = std::make_unique<DevicePolling>(*this, pools_, calls, pollInterval);
    deviceJobs_->setCalls(calls);
    // The controller is built on *polling_, so a new loop needs a new controller, marked again as
    // owned by C++.
    pairing_ = std::make_unique<PairingController>(*polling_, pools_, calls);
    QQmlEngine::setObjectOwnership(pairing_.get(), QQmlEngine::CppOwnership);
}

void AppModel::startPolling() { polling_->start(); }

void AppModel::refreshDevices() { polling_->refreshDevices(); }

std::string AppModel::backupRoot() const { return folders_.backupRoot().toStdString(); }

// An unlisted udid gives default facts. A backup without a date still supplies its path, but no
// moment.
DeviceFacts AppModel::deviceFacts(const QString& udid) const {
    const auto& listed = devices();
    const auto found = std::ranges::find(listed, udid.toStdString(), &DeviceEntry::udid);
    if (found == listed.end()) return {};
    DeviceFacts facts = device_text::deviceFacts(*found);
    if (const auto last = latestAppBackup(found->udid)) {
        facts.lastBackupPath = QString::fromStdString(last->path);
        if (last->backupDateMs) facts.lastBackupMoment = device_text::backupMoment(*last->backupDateMs);
    }
    return facts;
}

// Only running jobs count: a failed one stays in backupJobs_ until dismissed, yet the previous
// backup may be opened again.
bool AppModel::backupBeingWritten(const std::string& path) const {
    std::optional<std::filesystem::path> target;
    for (const auto& [udid, job] : backupJobs_) {
        if (!std::holds_alternative<BackupJobRunning>(job)) continue;
        // Resolved at most once, and only if some job runs, since it reads the file system.
        if (!target) target = comparable(path);
        if (comparable(backupRoot() + "/" + udid) == *target) return true;
    }
    return false;
}

void AppModel::closeSessionsOf(const std::string& folder) {
    const auto target = comparable(folder);
    // One folder can have several sessions, opened under different paths. The matching keys are
    // copied first because closeSession changes sessions_, which must not happen while the loop
    // walks it.
    std::vector<std::string> open;
    for (const auto& [path, model] : sessions_)
        if (comparable(path) == target) open.push_back(path);
    for (const auto& path : open) closeSession(path);
}

}  // namespace qv
