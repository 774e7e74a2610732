#include "device/device_backup_jobs.h"

#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "device/device_texts.h"
#include "desktop/app_folders.h"
#include "process/worker_pools.h"
#include "shared/formatting.h"

namespace qv {

using core_client::BackupProgress;
using core_client::CoreError;

struct DeviceBackupJobs::Link {
    std::mutex mutex;
    std::optional<BackupProgress> pending;  // the newest report not yet applied
    bool ended = false;                     // main thread only
};

namespace {

// Keeps the newest report for the main thread's next beat; touches no
// model state on the core's thread.
class ProgressRelay final : public core_client::BackupObserver {
public:
    explicit ProgressRelay(std::shared_ptr<DeviceBackupJobs::Link> link) : link_(std::move(link)) {}

    void on_progress(const BackupProgress& progress) override {
        std::lock_guard lock(link_->mutex);
        link_->pending = progress;
    }

private:
    std::shared_ptr<DeviceBackupJobs::Link> link_;
};

}  // namespace

DeviceBackupJobs::DeviceBackupJobs(DeviceHost& host, WorkerPools& pools, DeviceCalls calls, QObject* parent)
    : QObject(parent), host_(host), pools_(pools), calls_(std::move(calls)) {
    beatTimer_.setInterval(beatInterval);
    connect(&beatTimer_, &QTimer::timeout, this, &DeviceBackupJobs::onBeat);
}

void DeviceBackupJobs::setBeatInterval(std::chrono::milliseconds interval) { beatTimer_.setInterval(interval); }

void DeviceBackupJobs::onBeat() {
    // Applying a report or an outcome runs the host's observers, which may
    // start a job.
    std::vector<std::pair<std::string, std::shared_ptr<Link>>> running;
    std::vector<std::tuple<std::string, std::shared_ptr<Link>, Outcome<std::string>>> ending;
    for (auto& [udid, job] : jobs_) {
        if (job.outcome) ending.emplace_back(udid, job.link, std::move(*job.outcome));
        else running.emplace_back(udid, job.link);
    }
    for (const auto& [udid, link] : running) applyPending(udid, link);
    ++beat_;
    emit beatChanged();
    for (auto& [udid, link, outcome] : ending) end(udid, link, std::move(outcome));
}

void DeviceBackupJobs::hostJobsChanged() {
    emit changed();
}

DeviceBackupJobs::~DeviceBackupJobs() {
    // The core gives up on its own; nothing of this object is reached after.
    for (auto& [udid, job] : jobs_) job.token.cancel();
}

void DeviceBackupJobs::start(const QString& udidText) {
    const auto udid = udidText.toStdString();
    if (udid.empty() || jobs_.contains(udid)) return;
    auto link = std::make_shared<Link>();
    auto& job = jobs_.emplace(udid, Job{core_client::CancelToken{}, link}).first->second;
    // From here on the folder is not opened: the backup replaces it when it
    // ends. Whatever path a session was opened by, none stays on it.
    host_.putBackupJob(udid, BackupJobRunning{});
    const auto root = host_.backupRoot();
    host_.closeSessionsOf(root + "/" + udid);

    auto relay = std::make_shared<ProgressRelay>(link);
    if (!beatTimer_.isActive()) beatTimer_.start();
    pools_.run(
        WorkKind::device, this,
        [calls = calls_, udid, root, relay, token = job.token]() mutable {
            auto outcome = calls.backup(udid, root, relay, token);
            relay.reset();
            return outcome;
        },
        [this, udid, link](Outcome<std::string> outcome) { finish(udid, link, std::move(outcome)); });
}

bool DeviceBackupJobs::applyPending(const std::string& udid, const std::shared_ptr<Link>& link) {
    std::optional<BackupProgress> progress;
    {
        std::lock_guard lock(link->mutex);
        progress = std::exchange(link->pending, std::nullopt);
    }
    if (!progress || link->ended) return false;
    const auto job = jobs_.find(udid);
    if (job == jobs_.end() || job->second.link != link) return false;
    host_.putBackupJob(udid, BackupJobRunning{progress->percent, progress->bytesDone, progress->filesReceived});
    return true;
}

void DeviceBackupJobs::finish(const std::string& udid, const std::shared_ptr<Link>& link, Outcome<std::string> outcome) {
    // The last report may still wait for the next beat; it comes before the
    // end, which waits for a beat: the window draws the report first. Shown
    // now, the report has the whole beat to itself.
    if (applyPending(udid, link)) beatTimer_.start();
    link->ended = true;
    const auto job = jobs_.find(udid);
    if (job == jobs_.end() || job->second.link != link) return;
    job->second.outcome = std::move(outcome);
}

void DeviceBackupJobs::end(const std::string& udid, const std::shared_ptr<Link>& link, Outcome<std::string> outcome) {
    const auto job = jobs_.find(udid);
    if (job == jobs_.end() || job->second.link != link) return;
    if (outcome) {
        host_.finishBackupJob(udid, *outcome);
        host_.selectSoon(SourceID::backup(*outcome));
    } else if (isCase(outcome.error(), CoreError::Case::Cancelled)) {
        host_.removeBackupJob(udid);
    } else {
        host_.putBackupJob(udid, BackupJobFailed{userMessage(outcome.error()).toStdString(),
                                                  isCase(outcome.error(), CoreError::Case::DeviceLocked)});
    }
    jobs_.erase(job);
    if (jobs_.empty()) beatTimer_.stop();
    emit changed();
    if (jobs_.empty()) emit allEnded();
}

void DeviceBackupJobs::cancel(const QString& udid) {
    if (auto job = jobs_.find(udid.toStdString()); job != jobs_.end()) job->second.token.cancel();
}

void DeviceBackupJobs::cancelAll() {
    for (auto& [udid, job] : jobs_) job.token.cancel();
}

void DeviceBackupJobs::dismissError(const QString& udid) {
    const auto key = udid.toStdString();
    if (jobs_.contains(key) || !host_.backupJobs().contains(key)) return;
    host_.removeBackupJob(key);
}

BackupJobCard DeviceBackupJobs::job(const QString& udid) const {
    const auto& all = host_.backupJobs();
    const auto found = all.find(udid.toStdString());
    return device_text::jobCard(found == all.end() ? nullptr : &found->second);
}

}  // namespace qv
