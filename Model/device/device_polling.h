// Keeps the host's list of attached iPhones current (the application model's,
// through DeviceHost): a listing at once when polling starts, and each next one
// an interval after the previous one has finished. The details of a paired
// phone are read once, in the same worker call as its listing, and carried over
// while the phone stays listed. A failed listing (a running daemon that closes
// the connection, answers too late or answers nonsense) leaves the last list
// in place and puts its user text into the host's device error until a
// listing succeeds; the text goes to the log too, once per change. Without the
// system's device service (no socket, or one that refuses) no phone is
// reachable: the core then lists none, which is no failure.
//
// Main thread only. The core is called on the device pool, which nothing but
// device work uses, so a session call waiting behind an export never holds up
// a listing.
#pragma once

#include <QObject>
#include <QTimer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

#include "device/device_calls.h"
#include "device/device_host.h"

namespace qv {

class WorkerPools;

class DevicePolling : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds standardInterval{2000};

    DevicePolling(DeviceHost& host, WorkerPools& pools, DeviceCalls calls,
                  std::chrono::milliseconds interval = standardInterval, QObject* parent = nullptr);

    std::chrono::milliseconds interval() const { return interval_; }
    void setCalls(DeviceCalls calls) { calls_ = std::move(calls); }

    // Starts the loop; a running loop is stopped first, and only the new one
    // lists from then on.
    void start();
    void stop();
    bool running() const { return running_; }
    // One listing now, outside the loop's cadence (after a pairing, so that
    // the new pairing shows at once); `done` runs once its outcome is applied.
    void refreshDevices(std::function<void()> done = {});

signals:
    // A listing's outcome has been applied.
    void refreshed();

private:
    void refresh(std::uint64_t loop, std::function<void()> done = {});

    DeviceHost& host_;
    WorkerPools& pools_;
    DeviceCalls calls_;
    std::chrono::milliseconds interval_;
    QTimer next_;
    bool running_ = false;
    std::uint64_t loop_ = 0;  // the running loop; a finished listing of an older one schedules nothing
    QString lastFailure_;     // the last failed listing's detail, logged once
};

}  // namespace qv
