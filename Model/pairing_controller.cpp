/*
 * Runs pairing on a worker pool and keeps, by udid, which attempts are under way and the message
 * of a failed one. Changes to either end in touch(), which tells the views.
 */
#include "pairing_controller.h"

#include "device_polling.h"
#include "formatting.h"
#include "worker_pools.h"

namespace qv {

PairingController::PairingController(DevicePolling& polling, WorkerPools& pools, DeviceCalls calls, QObject* parent)
    : QObject(parent), polling_(polling), pools_(pools), calls_(std::move(calls)) {}

void PairingController::pair(const QString& udidText) {
    const auto udid = udidText.toStdString();
    // A repeated request is dropped while the first is in flight; other devices may pair beside
    // it.
    if (udid.empty() || inFlight_.contains(udid)) return;
    inFlight_.insert(udid);
    errors_.erase(udid);
    touch();
    // The work holds copies of calls_ and udid, so it reads no member of this object while it
    // runs.
    pools_.run(
        WorkKind::device, this, [calls = calls_, udid] { return calls.pair(udid); },
        [this, udid](Outcome<Done> outcome) {
            inFlight_.erase(udid);
            if (outcome)
                polling_.refreshDevices();  // the new pairing shows at once
            else
                errors_[udid] = userMessage(outcome.error());
            touch();
        });
}

bool PairingController::pairing(const QString& udid) const { return inFlight_.contains(udid.toStdString()); }

QString PairingController::error(const QString& udid) const {
    const auto found = errors_.find(udid.toStdString());
    return found == errors_.end() ? QString() : found->second;
}

void PairingController::touch() {
    ++revision_;
    emit changed();
}

}  // namespace qv
