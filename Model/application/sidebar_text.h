// The sidebar rows' own lines, worded once here so that rows and tests agree.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstddef>

#include "core_client/records.h"
#include "shared/app_records.h"
#include "shared/formatting.h"

namespace qv::sidebar {

// The device name, "iPhone" when the record has none.
QString backupName(const core_client::LocalBackup& backup);
// The backup date (abbreviated month, day and year in the locale's order) and
// "iOS " with the version, joined with " · "; a missing part is left out.
QString backupSubtitle(const core_client::LocalBackup& backup, const FormatContext& context = FormatContext::current());
// The date part alone.
QString backupDate(qint64 ms, const FormatContext& context = FormatContext::current());

// The name the device gave once its details are read, else "iPhone".
QString deviceName(const DeviceEntry& device);
// "Not trusted yet"; "USB" or "Wi-Fi" before the details are read; then
// "iOS " with the version, and " · Wi-Fi" over the network.
QString deviceSubtitle(const DeviceEntry& device);

// What the groups show besides their rows, from what they list.
struct Contents {
    std::size_t devices = 0;
    QString deviceError;  // why the phones could not be listed; empty when they were
    std::size_t ownBackups = 0;
    std::size_t openedBackups = 0;
    std::size_t systemBackups = 0;
    bool systemAccessDenied = false;
};
struct Placeholders {
    // Devices: the empty row while no phone is listed, titled with why the
    // phones could not be listed, else "No iPhone connected".
    bool noDevice = false;
    QString noDeviceTitle;
    // Backups: the empty row while neither the program's own nor an opened
    // backup is listed.
    bool noBackup = false;
    // System Backups: listed unless access to their folder is denied (the
    // access prompt shows instead); the empty row when listed and none found.
    bool systemListed = false;
    bool noSystemBackup = false;
};
Placeholders placeholders(const Contents& contents);

// "No iPhone connected".
QString noDevice();

}  // namespace qv::sidebar

namespace qv {

// The sidebar's fixed words: its groups' titles and their empty rows.
class SidebarTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString devices MEMBER devices CONSTANT)
    Q_PROPERTY(QString noDevice MEMBER noDevice CONSTANT)
    Q_PROPERTY(QString noDeviceDetail MEMBER noDeviceDetail CONSTANT)
    Q_PROPERTY(QString backups MEMBER backups CONSTANT)
    Q_PROPERTY(QString noBackup MEMBER noBackup CONSTANT)
    Q_PROPERTY(QString noBackupDetail MEMBER noBackupDetail CONSTANT)
    Q_PROPERTY(QString systemBackups MEMBER systemBackups CONSTANT)
    Q_PROPERTY(QString noSystemBackup MEMBER noSystemBackup CONSTANT)

public:
    explicit SidebarTexts(QObject* parent = nullptr);

    QString devices;
    QString noDevice;
    QString noDeviceDetail;
    QString backups;
    QString noBackup;
    QString noBackupDetail;
    QString systemBackups;
    QString noSystemBackup;
};

}  // namespace qv
