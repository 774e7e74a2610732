// What the device page shows of one phone, kept current: the phone's facts,
// its backup job's card, and its trust request (in flight, and the last
// refusal's text). The view sets the application model and the phone's UDID
// and binds the rest; the page follows the device list, the program's own
// backups (the last one made), the backup jobs and the trust requests.
// Without a model, or for a phone not listed, it shows no phone and the idle
// card.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "device/device_texts.h"

namespace qv {

class AppModel;

class DevicePage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qv::AppModel* appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString udid READ udid WRITE setUdid NOTIFY udidChanged)
    Q_PROPERTY(qv::DeviceFacts device READ device NOTIFY changed)
    Q_PROPERTY(qv::BackupJobCard job READ job NOTIFY changed)
    // A trust request for the phone is in flight.
    Q_PROPERTY(bool pairingNow READ pairingNow NOTIFY changed)
    // The last trust request's failure; empty when none.
    Q_PROPERTY(QString pairError READ pairError NOTIFY changed)

public:
    explicit DevicePage(QObject* parent = nullptr) : QObject(parent) {}

    AppModel* appModel() const { return appModel_; }
    void setAppModel(AppModel* model);
    QString udid() const { return udid_; }
    void setUdid(const QString& udid);

    const DeviceFacts& device() const { return device_; }
    const BackupJobCard& job() const { return job_; }
    bool pairingNow() const { return pairingNow_; }
    const QString& pairError() const { return pairError_; }

signals:
    void appModelChanged();
    void udidChanged();
    // Any of the shown values changed.
    void changed();

private:
    void refresh();

    QPointer<AppModel> appModel_;
    QString udid_;
    DeviceFacts device_;
    BackupJobCard job_;
    bool pairingNow_ = false;
    QString pairError_;
};

}  // namespace qv
