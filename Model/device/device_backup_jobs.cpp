#include "device/device_backup_jobs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <mutex>
#include <optional>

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
    bool scheduled = false;  // a delivery is queued or its pause runs: new reports only wait in `pending`
    bool ended = false;      // main thread only
};

namespace {

// The phone reports as often as every file, thousands of times a second; the
// window shows the progress at this pace at most, so that the main thread's
// work stays the same however many files arrive.
constexpr std::chrono::milliseconds kReportPause{50};

class ProgressRelay final : public core_client::BackupObserver {
public:
    ProgressRelay(QPointer<DeviceBackupJobs> jobs, std::string udid, std::shared_ptr<DeviceBackupJobs::Link> link,
                  std::function<void(const std::string&, const std::shared_ptr<DeviceBackupJobs::Link>&)> apply)
        : jobs_(std::move(jobs)), udid_(std::move(udid)), link_(std::move(link)), apply_(std::move(apply)) {}

    void on_progress(const BackupProgress& progress) override {
        {
            std::lock_guard lock(link_->mutex);
            link_->pending = progress;
            if (std::exchange(link_->scheduled, true)) return;  // the delivery under way will carry these values
        }
        auto* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(app, [jobs = jobs_, udid = udid_, link = link_, apply = apply_] {
            if (jobs) apply(udid, link);
        }, Qt::QueuedConnection);
    }

private:
    QPointer<DeviceBackupJobs> jobs_;
    std::string udid_;
    std::shared_ptr<DeviceBackupJobs::Link> link_;
    std::function<void(const std::string&, const std::shared_ptr<DeviceBackupJobs::Link>&)> apply_;
};

}  // namespace

DeviceBackupJobs::DeviceBackupJobs(DeviceHost& host, WorkerPools& pools, DeviceCalls calls, QObject* parent)
    : QObject(parent), host_(host), pools_(pools), calls_(std::move(calls)) {}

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

    auto relay = std::make_shared<ProgressRelay>(
        QPointer<DeviceBackupJobs>(this), udid, link,
        [this](const std::string& id, const std::shared_ptr<Link>& l) { deliver(id, l); });
    pools_.run(
        WorkKind::device, this,
        [calls = calls_, udid, root, relay, token = job.token]() mutable {
            auto outcome = calls.backup(udid, root, relay, token);
            relay.reset();
            return outcome;
        },
        [this, udid, link](Outcome<std::string> outcome) { finish(udid, link, std::move(outcome)); });
}

void DeviceBackupJobs::deliver(const std::string& udid, const std::shared_ptr<Link>& link) {
    if (!applyPending(udid, link)) return;
    QTimer::singleShot(kReportPause, this, [this, udid, link] { deliver(udid, link); });
}

bool DeviceBackupJobs::applyPending(const std::string& udid, const std::shared_ptr<Link>& link) {
    std::optional<BackupProgress> progress;
    {
        std::lock_guard lock(link->mutex);
        progress = std::exchange(link->pending, std::nullopt);
        if (!progress) link->scheduled = false;  // the next report is delivered at once
    }
    if (!progress || link->ended) return false;
    const auto job = jobs_.find(udid);
    if (job == jobs_.end() || job->second.link != link) return false;
    host_.putBackupJob(udid, BackupJobRunning{progress->percent, progress->bytesDone, progress->filesReceived});
    return true;
}

void DeviceBackupJobs::finish(const std::string& udid, const std::shared_ptr<Link>& link, Outcome<std::string> outcome) {
    // The last report may still wait out a pause; it comes before the end.
    applyPending(udid, link);
    link->ended = true;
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
