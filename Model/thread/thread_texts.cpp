/*
 * Turns message, conversation and attachment records into the strings and style choices a thread
 * displays. ThreadCalendar owns one ICU calendar plus four formatters that each carry a copy of
 * it, so day numbers, day labels and times follow the same locale and zone. Its const methods
 * still move that calendar to the instant they are asked about, so one object must not be used
 * from two threads at once. The free functions keep no state: they read a record, choose between
 * its optional fields and give a fallback text when one is absent.
 */
#include "thread/thread_texts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <cmath>
#include <cstdlib>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace qv {

namespace {

// Both string types hold UTF-16, so the units are handed over without conversion; the cast only
// changes the pointer type. The explicit length keeps the copy independent of a terminating null.
icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// ICU does not promise a null after the buffer's text, so the length has to be passed along.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A skeleton only lists the wanted fields; the locale's generator decides their order and
// punctuation. For "EEEEMMMMd", US English puts the month before the day and German the day before
// the month. A failure at any step gives null, which callers must test before formatting.
std::unique_ptr<icu::DateFormat> skeletonFormat(const char16_t* skeleton, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    return format;
}

QString tr(const char* text) { return QCoreApplication::translate("Thread", text); }

}  // namespace

// An empty locale or zone is replaced before anything is built, because the calendar and the
// formatters all depend on both. ICU answers an unknown zone name with its GMT-like unknown zone
// instead of null, so the zone can be cloned below.
ThreadCalendar::ThreadCalendar(QString locale, QString timeZone, std::optional<qint64> nowMs) : nowMs_(nowMs) {
    if (locale.isEmpty()) locale = QLocale().name();
    if (timeZone.isEmpty()) timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const icu::Locale icuLocale(locale.toUtf8().constData());
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toIcu(timeZone)));
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone it is given, hence the clone: the original stays
    // available for the second attempt below.
    calendar_.reset(icu::Calendar::createInstance(zone->clone(), icuLocale, status));
    if (U_FAILURE(status)) {
        // ICU calls return at once when handed a status that already holds a failure, so it must
        // be cleared before the Gregorian calendar is tried.
        status = U_ZERO_ERROR;
        calendar_ = std::make_unique<icu::GregorianCalendar>(zone->clone(), icuLocale, status);
    }
    dayFormat_ = skeletonFormat(u"EEEEMMMMd", icuLocale);
    dayYearFormat_ = skeletonFormat(u"yEEEEMMMMd", icuLocale);
    shortTimeFormat_.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale));
    longFormat_.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kLong, icu::DateFormat::kMedium, icuLocale));
    // The formatters start out in the default time zone; setCalendar gives each its own clone of
    // this calendar, zone included. Later setTime calls on calendar_ therefore leave them
    // undisturbed. A formatter that could not be made is null and is skipped.
    for (icu::DateFormat* format : {dayFormat_.get(), dayYearFormat_.get(), shortTimeFormat_.get(), longFormat_.get()})
        if (format) format->setCalendar(*calendar_);
}

// Defined here because the header only forward-declares the ICU classes, and unique_ptr needs the
// complete types to delete them.
ThreadCalendar::~ThreadCalendar() = default;

// The Julian day is counted in the calendar's own zone, so it steps at local midnight: 23:59 and
// 00:01 two minutes later give consecutive numbers. If ICU fails, the day is computed from UTC
// milliseconds instead.
qint64 ThreadCalendar::dayOf(qint64 ms) const {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(static_cast<UDate>(ms), status);
    const qint64 day = calendar_->get(UCAL_JULIAN_DAY, status);
    return U_FAILURE(status) ? ms / 86'400'000 : day;
}

// UDate counts milliseconds since 1970 as a double, so the instant needs no scaling.
QString ThreadCalendar::format(icu::DateFormat& format, qint64 ms) const {
    icu::UnicodeString text;
    format.format(static_cast<UDate>(ms), text);
    return fromIcu(text);
}

QString ThreadCalendar::dayLabel(qint64 ms) const {
    if (!dayFormat_ || !dayYearFormat_) return {};
    UErrorCode status = U_ZERO_ERROR;
    const qint64 now = nowMs_.value_or(QDateTime::currentMSecsSinceEpoch());
    calendar_->setTime(static_cast<UDate>(now), status);
    // The extended year is one continuous count, whereas the plain year field restarts with each
    // era in calendars such as the Japanese one, where two different years could then look equal.
    const int thisYear = calendar_->get(UCAL_EXTENDED_YEAR, status);
    calendar_->setTime(static_cast<UDate>(ms), status);
    const int year = calendar_->get(UCAL_EXTENDED_YEAR, status);
    return format(year == thisYear ? *dayFormat_ : *dayYearFormat_, ms);
}

QString ThreadCalendar::shortTime(qint64 ms) const { return shortTimeFormat_ ? format(*shortTimeFormat_, ms) : QString(); }

QString ThreadCalendar::longDateTime(qint64 ms) const { return longFormat_ ? format(*longFormat_, ms) : QString(); }

// The dates are tested before they are dereferenced for their day numbers; the remaining rules are
// left to the other overload.
bool sameRun(const core_client::Message& a, const core_client::Message& b, const ThreadCalendar& calendar) {
    if (!a.dateMs || !b.dateMs) return false;
    return sameRun(a, b, calendar.dayOf(*a.dateMs), calendar.dayOf(*b.dateMs));
}

bool sameRun(const core_client::Message& a, const core_client::Message& b, qint64 dayA, qint64 dayB) {
    if (a.isFromMe != b.isFromMe) return false;
    if (a.sender.has_value() != b.sender.has_value()) return false;
    // The check above made both senders present or both absent, so testing a.sender is enough to
    // read b.sender too.
    if (a.sender && a.sender->handle != b.sender->handle) return false;
    if (a.isSystem || b.isSystem) return false;
    if (!a.dateMs || !b.dateMs) return false;
    const qint64 gap = *b.dateMs - *a.dateMs;
    // The limit is 4 minutes 59.999 seconds in either direction: a gap of 299,999 ms still joins,
    // 300,000 ms splits. The negative bound covers neighbours whose clocks put the later one
    // first.
    if (gap > 299'999 || gap < -299'999) return false;
    return dayA == dayB;
}

QString displayName(const core_client::Participant& participant) {
    return QString::fromStdString(participant.name ? *participant.name : participant.handle);
}

namespace {

QString participantNames(const core_client::Conversation& conversation) {
    QStringList names;
    for (const auto& participant : conversation.participants) names << displayName(participant);
    return names.join(QStringLiteral(", "));
}

}  // namespace

QString threadSubtitle(const core_client::Conversation& conversation) {
    if (conversation.isGroup) return participantNames(conversation);
    const QString service = QString::fromStdString(conversation.service);
    // When the title is already the identifier, repeating it underneath would say nothing new, so
    // only the service is shown.
    if (conversation.identifier == conversation.title) return service;
    return QString::fromStdString(conversation.identifier) + QStringLiteral(" \u00B7 ") + service;
}

QString threadDetail(const core_client::Conversation& conversation) {
    if (conversation.isGroup) return participantNames(conversation);
    if (!conversation.participants.empty()) return QString::fromStdString(conversation.participants.front().handle);
    return QString::fromStdString(conversation.identifier);
}

QString replyAuthor(const core_client::Message* target) {
    if (!target) return tr("Reply");
    if (target->isFromMe) return tr("Replying to you");
    const QString who = target->sender ? displayName(*target->sender) : tr("message");
    return tr("Replying to ") + who;
}

QString messageDetails(const core_client::Message& message, const ThreadCalendar& calendar) {
    QStringList lines;
    if (message.dateMs) lines << QStringLiteral("Sent: ") + calendar.longDateTime(*message.dateMs);
    if (message.deliveredMs) lines << QStringLiteral("Delivered: ") + calendar.longDateTime(*message.deliveredMs);
    if (message.readMs) lines << QStringLiteral("Read: ") + calendar.longDateTime(*message.readMs);
    if (message.service) lines << QStringLiteral("Service: ") + QString::fromStdString(*message.service);
    return lines.join(QLatin1Char('\n'));
}

BubbleStyle::Style bubbleStyle(const core_client::Message& message) {
    if (!message.isFromMe) return BubbleStyle::Incoming;
    if (message.service && (*message.service == "SMS" || *message.service == "RCS")) return BubbleStyle::Sms;
    return BubbleStyle::IMessage;
}

QString serviceLabel(const std::string& service) {
    return service.empty() ? tr("Messages") : QString::fromStdString(service);
}

QString serviceSymbol(const std::string& service) {
    return service == "iMessage" ? QStringLiteral("message.fill") : QStringLiteral("bubble.left.fill");
}

// Works in steps of 1000, not 1024, with more decimals for larger units. For 1,234,567 bytes the
// value is 1234.567 KB, which rounds to 1235 and is too large; divided again it is 1.234567 MB,
// shown as "1.2 MB".
QString fileSizeText(qint64 bytes) {
    const QLocale locale;
    if (bytes == 0) return tr("Zero KB");
    if (std::llabs(bytes) < 1000) return bytes == 1 ? tr("1 byte") : tr("%1 bytes").arg(locale.toString(bytes));
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    for (;;) {
        const double scale = std::pow(10.0, decimals[unit]);
        const double rounded = std::round(value * scale) / scale;
        // The rounded value is compared, not the raw one, so "1000 KB" cannot appear: 999,999
        // bytes round to 1000 KB, move on and become "1 MB". The second condition stops at the
        // last unit and keeps the index inside both arrays.
        if (std::fabs(rounded) < 1000.0 || unit + 1 == std::size(units)) {
            QString number = locale.toString(rounded, 'f', decimals[unit]);
            // Trailing zeros are dropped only after a decimal point, so 1.50 becomes 1.5 and 2.00
            // becomes 2. Without this test a whole number such as 120 KB would shrink to 12 KB.
            if (decimals[unit] > 0) {
                const QString point = locale.decimalPoint();
                while (number.endsWith(QLatin1Char('0'))) number.chop(1);
                if (number.endsWith(point)) number.chop(point.size());
            }
            return number + QLatin1Char(' ') + QLatin1String(units[unit]);
        }
        value /= 1000.0;
        ++unit;
    }
}

QString fileExtension(const std::optional<std::string>& filename) {
    if (!filename) return {};
    const QString name = QString::fromStdString(*filename);
    // With no slash lastIndexOf gives -1, and the added 1 makes the whole name the last part.
    // Cutting the folders off first keeps a dot in a folder name from counting: "a.b/c" has no
    // extension.
    const QString last = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1);
}

// The extension is lower-cased first, so "PDF" and "pdf" match alike. An empty or unlisted one
// gets the plain document icon.
FileKind fileKind(const QString& extension) {
    const QString ext = extension.toLower();
    if (ext == u"pdf") return {QStringLiteral("doc.richtext.fill"), QStringLiteral("red")};
    if (ext == u"vcf") return {QStringLiteral("person.crop.square.fill"), QStringLiteral("graphite")};
    if (ext == u"mov" || ext == u"mp4" || ext == u"m4v") return {QStringLiteral("film.fill"), QStringLiteral("purple")};
    if (ext == u"m4a" || ext == u"caf" || ext == u"mp3" || ext == u"amr")
        return {QStringLiteral("waveform"), QStringLiteral("pink")};
    if (ext == u"zip") return {QStringLiteral("doc.zipper"), QStringLiteral("blue")};
    return {QStringLiteral("doc.fill"), QStringLiteral("blue")};
}

// The text is translated once, here, and its property is constant, so a translator must be
// installed before this object is made for its wording to appear.
ThreadTexts::ThreadTexts(QObject* parent)
    : QObject(parent), conversationUpdated(QCoreApplication::translate("Thread", "Conversation updated")) {}

}  // namespace qv

