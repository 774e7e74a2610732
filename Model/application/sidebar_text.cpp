/*
 * Turns backup and device records into the lines of the sidebar's rows, and counts of what is
 * listed into the choice of empty rows. Dates are formatted by ICU from the locale and time zone
 * in the context, and a failed step there gives an empty string. The fixed words come from Qt's
 * translation lookup; noDevice() supplies the same sentence to the placeholders and to
 * SidebarTexts.
 */
#include "application/sidebar_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace qv::sidebar {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

// Both libraries store UTF-16, so the units can be taken over as they are. The length is passed
// because ICU's buffer need not end in a null, and QString makes its own copy.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString backupName(const core_client::LocalBackup& backup) {
    return backup.deviceName.empty() ? QStringLiteral("iPhone") : QString::fromStdString(backup.deviceName);
}

QString backupDate(qint64 ms, const FormatContext& context) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(context.locale.toStdString(), status);
    if (U_FAILURE(status)) {
        // ICU functions do nothing when handed a failed status, so it must be reset before the
        // calls below.
        status = U_ZERO_ERROR;
        locale = icu::Locale::getDefault();
    }
    // An empty zone name means the system's time zone.
    const QString zoneName = context.timeZone;
    std::unique_ptr<icu::TimeZone> zone(
        zoneName.isEmpty() ? icu::TimeZone::createDefault()
                           : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneName.toStdString())));
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    // The skeleton names only the fields wanted; the locale decides their order and punctuation,
    // as in "Mar 5, 2024" for en-US and "5. März 2024" for de-DE.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"yMMMd"), status);
    if (U_FAILURE(status)) return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    format.setTimeZone(*zone);
    icu::UnicodeString text;
    // UDate counts milliseconds since 1970 in UTC, the same unit as ms, so no scaling is needed.
    format.format(static_cast<UDate>(ms), text);
    return fromIcu(text);
}

QString backupSubtitle(const core_client::LocalBackup& backup, const FormatContext& context) {
    QStringList parts;
    // Tests whether a date is present, not its value: 0 is shown as Jan 1, 1970 in UTC.
    if (backup.backupDateMs) parts << backupDate(*backup.backupDateMs, context);
    if (!backup.iosVersion.empty()) parts << QStringLiteral("iOS ") + QString::fromStdString(backup.iosVersion);
    return parts.join(separator);
}

QString deviceName(const DeviceEntry& device) {
    return device.info ? QString::fromStdString(device.info->name) : QStringLiteral("iPhone");
}

QString deviceSubtitle(const DeviceEntry& device) {
    const bool network = device.transport == core_client::Transport::network;
    // Comes first, so an unpaired device reads "Not trusted yet" even when its details are known.
    if (!device.paired) return QStringLiteral("Not trusted yet");
    if (!device.info) return network ? QStringLiteral("Wi-Fi") : QStringLiteral("USB");
    QString line = QStringLiteral("iOS ") + QString::fromStdString(device.info->iosVersion);
    if (network) line += separator + QStringLiteral("Wi-Fi");
    return line;
}

Placeholders placeholders(const Contents& contents) {
    Placeholders shown;
    shown.noDevice = contents.devices == 0;
    shown.noDeviceTitle = contents.deviceError.isEmpty() ? noDevice() : contents.deviceError;
    shown.noBackup = contents.ownBackups == 0 && contents.openedBackups == 0;
    shown.systemListed = !contents.systemAccessDenied;
    // Denied access turns off both the list and its empty row, whatever the count says.
    shown.noSystemBackup = shown.systemListed && contents.systemBackups == 0;
    return shown;
}

QString noDevice() { return QCoreApplication::translate("Sidebar", "No iPhone connected"); }

}  // namespace qv::sidebar

namespace qv {

// The texts are looked up once, here. Their properties are CONSTANT, so QML would not notice a
// later change to the members.
SidebarTexts::SidebarTexts(QObject* parent)
    : QObject(parent), devices(QCoreApplication::translate("Sidebar", "Devices")), noDevice(sidebar::noDevice()),
      noDeviceDetail(QCoreApplication::translate("Sidebar", "Connect one with a cable")),
      backups(QCoreApplication::translate("Sidebar", "Backups")),
      noBackup(QCoreApplication::translate("Sidebar", "No backups yet")),
      noBackupDetail(QCoreApplication::translate("Sidebar", "Back up an iPhone or open a folder")),
      systemBackups(QCoreApplication::translate("Sidebar", "System Backups")),
      noSystemBackup(QCoreApplication::translate("Sidebar", "None found")) {}

}  // namespace qv
