/*
 * Holds a copy of what the page shows and renews it from the model. Each signal from the model,
 * its backup jobs or its pairing controller leads to one refresh, which reads all four values
 * again for the current UDID, so no handler needs to know what changed.
 */
#include "application/device_page.h"

#include "application/app_model.h"
#include "device/device_backup_jobs.h"
#include "device/pairing_controller.h"

namespace qv {

void DevicePage::setAppModel(AppModel* model) {
    if (model == appModel_) return;
    if (appModel_) {
        // The connections come from three senders, so each is cut by itself; otherwise the old
        // model's jobs or pairing would still refresh this page.
        disconnect(appModel_, nullptr, this, nullptr);
        disconnect(appModel_->deviceJobs(), nullptr, this, nullptr);
        disconnect(appModel_->pairing(), nullptr, this, nullptr);
    }
    appModel_ = model;
    if (model) {
        connect(model, &AppModel::devicesChanged, this, &DevicePage::refresh);
        connect(model, &AppModel::appBackupsChanged, this, &DevicePage::refresh);
        connect(model->deviceJobs(), &DeviceBackupJobs::changed, this, &DevicePage::refresh);
        connect(model->pairing(), &PairingController::changed, this, &DevicePage::refresh);
        // A model that goes leaves the page showing no phone.
        connect(model, &QObject::destroyed, this, [this] {
            // The QPointer is already null when destroyed is emitted, so refresh takes the branch
            // without a model.
            emit appModelChanged();
            refresh();
        });
    }
    emit appModelChanged();
    refresh();
}

void DevicePage::setUdid(const QString& udid) {
    if (udid == udid_) return;
    udid_ = udid;
    emit udidChanged();
    refresh();
}

void DevicePage::refresh() {
    DeviceFacts device;
    BackupJobCard job;
    bool pairingNow = false;
    QString pairError;
    if (appModel_) {
        device = appModel_->deviceFacts(udid_);
        job = appModel_->deviceJobs()->job(udid_);
        pairingNow = appModel_->pairing()->pairing(udid_);
        pairError = appModel_->pairing()->error(udid_);
    }
    // Device polls that bring nothing new end here, without waking the bindings.
    if (device == device_ && job == job_ && pairingNow == pairingNow_ && pairError == pairError_) return;
    device_ = std::move(device);
    job_ = std::move(job);
    pairingNow_ = pairingNow;
    pairError_ = std::move(pairError);
    emit changed();
}

}  // namespace qv
