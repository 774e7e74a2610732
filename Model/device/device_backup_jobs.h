// Device backups made from the window: one job per phone, writing into the
// program's own backup root. The host's backupJobs holds each job's state
// (running with its progress, or failed with its text); a cancelled job leaves
// nothing, a finished one leaves the new backup listed and selected.
//
// The core reports progress on the thread that polls the backup, as often as
// every file. The relay only keeps the newest report of its job there; while
// any job runs the main thread beats some fifteen times a second, and at
// each beat applies each job's newest report, if a new one came, and
// advances `beat`. The window redraws for each report applied, and drawing
// in software costs more than the backup itself: the progress shows at this
// calm pace however fast the files come, and what else moves while a job
// runs (the spinners of a job without an estimate) steps on `beat`, in the
// same frames. The newest report is applied before its job ends, and none
// after: a job's outcome takes effect at the beat after it came, so that the
// window has drawn the last report by then.
//
// Main thread only, but for the relay.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core_client/objects.h"
#include "device/device_calls.h"
#include "device/device_host.h"
#include "device/device_texts.h"

namespace qv {

class WorkerPools;

class DeviceBackupJobs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppModel")
    Q_PROPERTY(bool anyRunning READ anyRunning NOTIFY changed)
    // Advances by one at each beat while a job runs.
    Q_PROPERTY(int beat READ beat NOTIFY beatChanged)
    // The time between two beats, in milliseconds: what moves on the beat
    // keeps its pace in time.
    Q_PROPERTY(int beatIntervalMs READ beatIntervalMs NOTIFY beatChanged)
public:
    // The time between two beats while a job runs.
    static constexpr std::chrono::milliseconds beatInterval{66};

    DeviceBackupJobs(DeviceHost& host, WorkerPools& pools, DeviceCalls calls, QObject* parent = nullptr);
    ~DeviceBackupJobs() override;

    void setCalls(DeviceCalls calls) { calls_ = std::move(calls); }
    // Tests beat at a pace of their own.
    void setBeatInterval(std::chrono::milliseconds interval);

    // Starts a job for the phone; ignored while one runs for it (two writers
    // into one folder would corrupt the backup). A failed job is replaced.
    Q_INVOKABLE void start(const QString& udid);
    // Asks the running job to stop; it stays running until the core gives up.
    Q_INVOKABLE void cancel(const QString& udid);
    Q_INVOKABLE void dismissError(const QString& udid);
    // Cancels every running job (quitting).
    void cancelAll();
    // The host's jobs changed (by this or by anyone else).
    void hostJobsChanged();

    bool running(const std::string& udid) const { return jobs_.contains(udid); }
    bool anyRunning() const { return !jobs_.empty(); }
    int beat() const { return beat_; }
    int beatIntervalMs() const { return beatTimer_.interval(); }
    // What the backup card shows of the phone's job (device_text::jobCard).
    BackupJobCard job(const QString& udid) const;

    // The relay's shared part; public for the relay only.
    struct Link;

signals:
    void changed();
    // The last running job has ended.
    void allEnded();
    void beatChanged();

private:
    struct Job {
        core_client::CancelToken token;
        std::shared_ptr<Link> link;
        std::optional<Outcome<std::string>> outcome;  // come, to take effect at the next beat
    };

    void onBeat();
    // Applies the job's newest report, if one waits and the job still runs;
    // whether it did.
    bool applyPending(const std::string& udid, const std::shared_ptr<Link>& link);
    void finish(const std::string& udid, const std::shared_ptr<Link>& link, Outcome<std::string> outcome);
    void end(const std::string& udid, const std::shared_ptr<Link>& link, Outcome<std::string> outcome);

    DeviceHost& host_;
    WorkerPools& pools_;
    DeviceCalls calls_;
    std::map<std::string, Job> jobs_;  // the running jobs: a key from start until the outcome is applied
    QTimer beatTimer_;                 // runs while a job runs
    int beat_ = 0;
};

}  // namespace qv
