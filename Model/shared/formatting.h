// The texts in which the window words errors, dates and device models, so that
// every view and model says the same thing the same way. No state; never fails.
#pragma once

#include <QString>
#include <optional>

#include "shared/outcome.h"

namespace qv {

// The calendar context a date is formatted in. The current one reads the
// default locale (QLocale), the system time zone and the clock at each call;
// tests and screenshots pass fixed ones.
struct FormatContext {
    QString locale;              // BCP 47 name such as "en-US"
    QString timeZone;            // IANA name; empty: the system's zone
    std::optional<qint64> nowMs; // empty: the clock

    static FormatContext current();
};

class Format {
public:
    // The short date of a conversation's last message: empty for none; the
    // time alone today; "Yesterday"; the weekday within six days (the future
    // included); month and day this year; month, day and two-digit year before.
    static QString lastMessage(std::optional<qint64> timeMs, const FormatContext& context = FormatContext::current());

    // The marketing name of an iPhone's product identifier; an identifier the
    // table lacks is returned unchanged.
    static QString model(const QString& productType);

    // A count with its noun agreeing with it: "1 message", "0 messages",
    // "1234567 messages"; the count in decimal digits without separators.
    static QString count(qint64 count, const QString& singular, const QString& plural);
    static QString messages(qint64 count) { return Format::count(count, QStringLiteral("message"), QStringLiteral("messages")); }
    static QString conversations(qint64 count) {
        return Format::count(count, QStringLiteral("conversation"), QStringLiteral("conversations"));
    }
    // A conversation's total as the thread header's chip and the export
    // sheet's subtitle name it: the plural for every count, one included
    // ("1 messages", "1234567 messages"), unlike a conversation row's count.
    static QString messageTotal(qint64 count) { return QString::number(count) + QStringLiteral(" messages"); }
};

// The one text shown to the user for a failure.
QString userMessage(const Failure& failure);
QString userMessage(const core_client::CoreError& error);

}  // namespace qv
