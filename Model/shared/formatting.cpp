/*
 * Turns times, counts, device identifiers and failures into the texts the window shows. For a
 * time, the context's locale and zone give one ICU calendar; the instant's day is compared with
 * today and yesterday, then its distance is measured in whole days, and the first match picks the
 * form: time, "Yesterday", weekday, or date without or with a year. These steps move the shared
 * calendar, so its time is set again before each use. A failure is worded by its core error's
 * kind, or logged and worded in general terms.
 */
#include "shared/formatting.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QLoggingCategory>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace qv {

namespace {

Q_LOGGING_CATEGORY(textLog, "quorvance.texts")

using core_client::CoreError;

icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A calendar day in the calendar's own zone, used only for comparing. Era and year are part of it,
// so March 12 of two different years are different days.
struct Day {
    int32_t era, year, month, day;
    bool operator==(const Day&) const = default;
};

// Moves the caller's calendar to `instant` and leaves it there, so the caller must set the time
// again before adding to it or measuring from it.
Day dayOf(icu::Calendar& calendar, UDate instant) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(instant, status);
    return {calendar.get(UCAL_ERA, status), calendar.get(UCAL_EXTENDED_YEAR, status), calendar.get(UCAL_MONTH, status),
            calendar.get(UCAL_DATE, status)};
}

QString formatted(const icu::UnicodeString& pattern, const icu::Locale& locale, const icu::Calendar& calendar,
                  UDate instant) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    // A new format has a calendar in the default zone; replacing it puts the text in the zone the
    // context asked for.
    format.setCalendar(calendar);
    icu::UnicodeString text;
    format.format(instant, text);
    return fromIcu(text);
}

// The skeleton only names the wanted fields; the generator orders and punctuates them for the
// locale, so MMMdyy gives "Dec 31, 23" in en-US and "31. Dez. 23" in de-DE.
QString fromSkeleton(const char16_t* skeleton, const icu::Locale& locale, const icu::Calendar& calendar, UDate instant) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) return {};
    return formatted(pattern, locale, calendar, instant);
}

}  // namespace

FormatContext FormatContext::current() {
    // Zone and clock stay empty and are looked up in lastMessage, so a context that is kept still
    // follows them, while its locale is fixed here.
    return {QLocale().bcp47Name(), {}, std::nullopt};
}

QString Format::lastMessage(std::optional<qint64> timeMs, const FormatContext& context) {
    if (!timeMs) return {};
    const UDate instant = static_cast<double>(*timeMs);
    const UDate now = static_cast<double>(context.nowMs.value_or(QDateTime::currentMSecsSinceEpoch()));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(context.locale.toStdString(), status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing when handed a failed status, so it must be cleared or the calendar
        // below would not be made.
        status = U_ZERO_ERROR;
        locale = icu::Locale::getDefault();
    }
    std::unique_ptr<icu::TimeZone> zone(context.timeZone.isEmpty() ? icu::TimeZone::createDefault()
                                                                   : icu::TimeZone::createTimeZone(toIcu(context.timeZone)));
    // The calendar takes ownership of the zone, hence release().
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone.release(), locale, status));
    if (U_FAILURE(status)) return {};

    const Day day = dayOf(*calendar, instant);
    const Day today = dayOf(*calendar, now);
    if (day == today) {
        std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
        if (!format) return {};
        format->setCalendar(*calendar);
        icu::UnicodeString text;
        format->format(instant, text);
        return fromIcu(text);
    }
    calendar->setTime(now, status);
    // Steps back one calendar date, not 24 hours: from 00:30 on March 11, 2024 in New York, 24
    // hours back is 23:30 on March 9, because March 10 had 23 hours.
    calendar->add(UCAL_DATE, -1, status);
    const Day yesterday = dayOf(*calendar, calendar->getTime(status));
    if (day == yesterday) return QStringLiteral("Yesterday");

    // Whole calendar days from the instant to now, by wall clock, so a day of
    // 23 or 25 hours counts as one; negative for an instant in the future.
    calendar->setTime(instant, status);
    // From March 6 at 10:00 to March 12 at 10:00 this gives 6 and so a weekday; from March 5 at
    // 10:00 it gives 7 and so a date. The call moves the calendar towards now, which does not
    // matter below because the instant is passed on separately.
    const int32_t days = calendar->fieldDifference(now, UCAL_DATE, status);
    if (U_SUCCESS(status) && days < 7) return fromSkeleton(u"EEEE", locale, *calendar, instant);
    status = U_ZERO_ERROR;
    if (day.era == today.era && day.year == today.year) return fromSkeleton(u"MMMd", locale, *calendar, instant);
    return fromSkeleton(u"MMMdyy", locale, *calendar, instant);
}

QString Format::count(qint64 count, const QString& singular, const QString& plural) {
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

QString Format::model(const QString& productType) {
    static const QHash<QString, QString> names{
        {QStringLiteral("iPhone15,2"), QStringLiteral("iPhone 14 Pro")},
        {QStringLiteral("iPhone15,3"), QStringLiteral("iPhone 14 Pro Max")},
        {QStringLiteral("iPhone15,4"), QStringLiteral("iPhone 15")},
        {QStringLiteral("iPhone15,5"), QStringLiteral("iPhone 15 Plus")},
        {QStringLiteral("iPhone16,1"), QStringLiteral("iPhone 15 Pro")},
        {QStringLiteral("iPhone16,2"), QStringLiteral("iPhone 15 Pro Max")},
        {QStringLiteral("iPhone17,1"), QStringLiteral("iPhone 16 Pro")},
        {QStringLiteral("iPhone17,2"), QStringLiteral("iPhone 16 Pro Max")},
        {QStringLiteral("iPhone17,3"), QStringLiteral("iPhone 16")},
        {QStringLiteral("iPhone17,4"), QStringLiteral("iPhone 16 Plus")},
    };
    return names.value(productType, productType);
}

// The kinds with a fixed text drop the error's own message; NotFound and Other show that message
// unchanged.
QString userMessage(const CoreError& error) {
    switch (error.kind()) {
    case CoreError::Case::NoDevice: return QStringLiteral("No iPhone is connected.");
    case CoreError::Case::NotPaired: return QStringLiteral("This computer isn't trusted by the iPhone yet.");
    case CoreError::Case::DeviceLocked:
        return QStringLiteral("Your iPhone is locked. Unlock it and keep it unlocked while the backup runs.");
    case CoreError::Case::PairingDenied: return QStringLiteral("The iPhone declined the trust request.");
    case CoreError::Case::PasswordRequired: return QStringLiteral("This backup is encrypted. Enter its password.");
    case CoreError::Case::WrongPassword: return QStringLiteral("That password is incorrect.");
    case CoreError::Case::PermissionDenied: return QStringLiteral("The system denied access to this folder.");
    case CoreError::Case::DiskFull: return QStringLiteral("There isn't enough free disk space.");
    case CoreError::Case::Cancelled: return QStringLiteral("Cancelled.");
    case CoreError::Case::NotFound:
    case CoreError::Case::Other: return QString::fromStdString(error.message());
    }
    return QString::fromStdString(error.message());
}

QString userMessage(const Failure& failure) {
    if (const auto* error = coreError(failure)) return userMessage(*error);
    // The variant has two alternatives and the core error is ruled out above, so this finds an
    // InternalFailure.
    const auto& internal = std::get<InternalFailure>(failure);
    qCWarning(textLog) << "internal failure:" << internal.detail.c_str();
    const QString text = QStringLiteral("The operation couldn't be completed.");
    if (internal.detail.empty()) return text;
    return text + QStringLiteral(" (") + QString::fromStdString(internal.detail) + QLatin1Char(')');
}

}  // namespace qv
