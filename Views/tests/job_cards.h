// Backup job cards as the device model makes them, for the card's tests.
// QML: the singleton JobCards in Quorvance.Testing.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <cstdint>

#include "device/device_texts.h"

class JobCards : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // A running job: `percent` negative while there is no estimate.
    Q_INVOKABLE qv::BackupJobCard running(double percent, double bytes, int files) const {
        const qv::BackupJobState job =
            qv::BackupJobRunning{percent, static_cast<std::uint64_t>(bytes), static_cast<std::uint32_t>(files)};
        return qv::device_text::jobCard(&job);
    }
    Q_INVOKABLE qv::BackupJobCard failed(const QString& message, bool locked) const {
        const qv::BackupJobState job = qv::BackupJobFailed{message.toStdString(), locked};
        return qv::device_text::jobCard(&job);
    }
    Q_INVOKABLE qv::BackupJobCard idle() const { return qv::device_text::jobCard(nullptr); }
};
