// Trust requests from the device page. One controller for the whole run, so
// that a page left and shown again while the phone shows its trust dialog
// finds the request still in flight and starts no second one. A completion
// that arrives after the page is gone lands here, not on the page.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <map>
#include <set>
#include <string>

#include "device/device_calls.h"

namespace qv {

class DevicePolling;
class WorkerPools;

class PairingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppModel")
public:
    PairingController(DevicePolling& polling, WorkerPools& pools, DeviceCalls calls, QObject* parent = nullptr);

    void setCalls(DeviceCalls calls) { calls_ = std::move(calls); }

    // Asks the phone to trust this computer; ignored while a request for it
    // is in flight. Clears the phone's last error. A request that succeeds
    // stays in flight until the device listing that follows it is applied.
    Q_INVOKABLE void pair(const QString& udid);
    Q_INVOKABLE bool pairing(const QString& udid) const;
    // The last request's failure text; empty when none.
    Q_INVOKABLE QString error(const QString& udid) const;

signals:
    void changed();

private:
    void touch();

    DevicePolling& polling_;
    WorkerPools& pools_;
    DeviceCalls calls_;
    std::set<std::string> inFlight_;
    std::map<std::string, QString> errors_;
};

}  // namespace qv
