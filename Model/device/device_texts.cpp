/*
 * Turns device records and job states into the words and numbers the device page shows; nothing is
 * kept between calls. Two functions assemble whole results: jobCard draws on the percentage, bar
 * and transfer helpers, deviceFacts on the status, version and encryption ones. Sizes follow the
 * default QLocale, whereas the backup date is formatted by ICU from the given context.
 */
#include "device/device_texts.h"

#include <QLocale>
#include <cmath>
#include <limits>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <variant>

namespace qv::device_text {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QString statusLine(const DeviceEntry& device) {
    if (!device.paired) return QStringLiteral("Not trusted yet");
    if (!device.info) return QStringLiteral("Connected");
    QString line = Format::model(text(device.info->productType)) + separator + QStringLiteral("iOS ") +
                   text(device.info->iosVersion);
    if (device.transport != core_client::Transport::usb) line += separator + QStringLiteral("Wi-Fi");
    return line;
}

QString iosDetail(const core_client::DeviceInfo& info) {
    return text(info.iosVersion) + QStringLiteral(" (") + text(info.build) + QStringLiteral(")");
}

QString encryptionDetail(std::optional<bool> backupEncryption) {
    if (!backupEncryption) return QStringLiteral("Unknown");
    return *backupEncryption ? QStringLiteral("On") : QStringLiteral("Off");
}

std::optional<std::int64_t> percentShown(double percent) {
    // The finite test is needed for NaN, which compares false with 0 and would pass the second
    // test. A value of -0.5 gives none, not 0.
    if (!std::isfinite(percent) || percent < 0) return std::nullopt;
    // 2^63 is the first double beyond the range.
    constexpr double limit = 9223372036854775808.0;
    // The test includes equality because the largest 64-bit integer, converted to double, rounds
    // up to 2^63 itself; the cast below is defined only under that.
    if (percent >= limit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(percent);
}

std::optional<double> barValue(double percent) {
    if (!std::isfinite(percent) || percent < 0) return std::nullopt;
    // Only the bar stops at 100: a report of 150 fills it while the text reads 150%.
    return std::min(percent, 100.0);
}

QString fileBytes(std::uint64_t bytes) {
    const QLocale locale;
    if (bytes == 0) return QStringLiteral("Zero KB");
    if (bytes == 1) return QStringLiteral("1 byte");
    if (bytes < 1000) return locale.toString(static_cast<qulonglong>(bytes)) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    // Rounding may carry into the next unit (999.6 KB is 1 MB).
    const auto decimals = [](int u) { return u == 0 ? 0 : (u == 1 ? 1 : 2); };
    // Compares the value as it will be printed, rounded to the unit's own decimals. 999600 bytes
    // are 999.6 KB, which rounds to 1000, so the value becomes 0.9996 MB and prints as 1.0, then
    // "1 MB". The bound of 5 keeps the index on the last unit, EB.
    while (unit < 5 && std::round(value * std::pow(10, decimals(unit))) / std::pow(10, decimals(unit)) >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    QString number = locale.toString(value, 'f', decimals(unit));
    if (decimals(unit) > 0) {
        // Foundation drops trailing zeros: "2 GB", "1.5 GB".
        const QString point = locale.decimalPoint();
        // Zeros may go only after a decimal point: 1.50 becomes 1.5 and 2.00 becomes 2, but those
        // of a whole number such as 120 are part of its value.
        if (number.contains(point)) {
            while (number.endsWith(QLatin1Char('0'))) number.chop(1);
            if (number.endsWith(point)) number.chop(point.size());
        }
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString transferLine(std::uint64_t bytes, std::uint32_t files) {
    // A count beyond the signed 64-bit range is held at its maximum, which reads "9.22 EB".
    const auto shown = std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max());
    return fileBytes(shown) + separator + QString::number(files) + QStringLiteral(" files received");
}

QString backupMoment(qint64 ms, const FormatContext& context) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(context.locale.toStdString(), status);
    // A language tag ICU rejects falls back to the default locale, so a date still appears.
    if (U_FAILURE(status)) locale = icu::Locale::getDefault();
    // An empty zone name means the system's zone. For a name it does not know, ICU gives a zone
    // that behaves as GMT, not null, so the dereference below holds.
    std::unique_ptr<icu::TimeZone> zone(
        context.timeZone.isEmpty()
            ? icu::TimeZone::createDefault()
            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(context.timeZone.toStdString())));
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    // ICU returns null when it cannot make the format; the caller then gets an empty text.
    if (!format) return {};
    format->setTimeZone(*zone);
    icu::UnicodeString result;
    // UDate counts milliseconds since 1970 in UTC, so ms needs no scaling.
    format->format(static_cast<UDate>(ms), result);
    std::string utf8;
    result.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

BackupJobCard jobCard(const BackupJobState* job) {
    BackupJobCard card;
    // The card's defaults already describe the idle state.
    if (!job) return card;
    if (const auto* running = std::get_if<BackupJobRunning>(job)) {
        const auto percent = percentShown(running->percent);
        card.state = BackupJob::Running;
        card.startsOnReturn = false;
        card.percentText = percent ? QString::number(*percent) + QLatin1Char('%') : QString();
        // The bar is a plain double, so -1 stands for no value. Both helpers reject the same
        // inputs: NaN gives an empty text and -1, while 42.7 gives "42%" and a bar at 42.7.
        card.bar = barValue(running->percent).value_or(-1.0);
        card.transfer = transferLine(running->bytes, running->files);
        return card;
    }
    // std::get throws if the state holds anything but a failure here. The card keeps
    // startsOnReturn true, so Return tries again.
    const auto& failed = std::get<BackupJobFailed>(*job);
    card.state = BackupJob::Failed;
    card.title = failed.locked ? QStringLiteral("iPhone is locked") : QStringLiteral("Backup failed");
    card.message = QString::fromStdString(failed.message);
    card.locked = failed.locked;
    return card;
}

DeviceFacts deviceFacts(const DeviceEntry& device) {
    DeviceFacts facts;
    facts.found = true;
    facts.udid = text(device.udid);
    facts.paired = device.paired;
    facts.network = device.transport == core_client::Transport::network;
    facts.hasInfo = device.info.has_value();
    facts.name = device.info ? text(device.info->name) : QStringLiteral("iPhone");
    facts.status = statusLine(device);
    if (device.info) {
        facts.model = Format::model(text(device.info->productType));
        facts.ios = iosDetail(*device.info);
        facts.serial = text(device.info->serial);
        facts.infoUdid = text(device.info->udid);
        facts.encryption = encryptionDetail(device.info->backupEncryption);
        // Comparing the optional with true makes an unknown setting count as false, while the
        // encryption text still says "Unknown".
        facts.encryptedBackups = device.info->backupEncryption == true;
    }
    return facts;
}

QuitQuestion deviceBackupQuitQuestion(bool running) {
    if (running)
        return {QStringLiteral("Cancel the iPhone backup and quit?"),
                QStringLiteral("The backup is not finished. Quitting cancels it; you can back up again later."),
                QStringLiteral("Cancel Backup and Quit"), QStringLiteral("Keep Backing Up")};
    // Reached when the backup ends while the question is open: cancelling no longer applies, so
    // the buttons offer only quitting or staying.
    return {QStringLiteral("The iPhone backup has ended."),
            QStringLiteral("Nothing else runs, so Quorvance can quit now."), QStringLiteral("Quit"),
            QStringLiteral("Don't Quit")};
}

}  // namespace qv::device_text
