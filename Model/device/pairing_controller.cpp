/*
 * Sends trust requests to phones on a worker and keeps, by UDID, which are in flight and how the
 * last one failed. A failure ends the request at once, a success only after the device listing is
 * refreshed. Each change is told through changed(), which tells QML to ask pairing() and error()
 * again.
 */
#include "device/pairing_controller.h"

#include <QPointer>

#include "device/device_polling.h"
#include "process/worker_pools.h"
#include "shared/formatting.h"

namespace qv {

PairingController::PairingController(DevicePolling& polling, WorkerPools& pools, DeviceCalls calls, QObject* parent)
    : QObject(parent), polling_(polling), pools_(pools), calls_(std::move(calls)) {}

void PairingController::pair(const QString& udidText) {
    const auto udid = udidText.toStdString();
    if (udid.empty() || inFlight_.contains(udid)) return;
    inFlight_.insert(udid);
    errors_.erase(udid);
    touch();
    // The job holds its own copies of the calls and the UDID, so a later setCalls() does not reach
    // a request already under way.
    pools_.run(
        WorkKind::device, this, [calls = calls_, udid] { return calls.pair(udid); },
        [this, udid](Outcome<Done> outcome) {
            if (!outcome) {
                inFlight_.erase(udid);
                errors_[udid] = userMessage(outcome.error());
                touch();
                return;
            }
            // The request ends once the listing shows the new pairing: until
            // then the page still offers Request Trust, and a press would
            // start a second pairing.
            polling_.refreshDevices([self = QPointer(this), udid] {
                // The controller may be gone when the listing arrives, and a bare `this` would
                // then dangle.
                if (!self) return;
                self->inFlight_.erase(udid);
                self->touch();
            });
        });
}

bool PairingController::pairing(const QString& udid) const { return inFlight_.contains(udid.toStdString()); }

QString PairingController::error(const QString& udid) const {
    const auto found = errors_.find(udid.toStdString());
    return found == errors_.end() ? QString() : found->second;
}

void PairingController::touch() {
    emit changed();
}

}  // namespace qv
