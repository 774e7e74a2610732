/*
 * Checks the window's texts against exact expected strings, mostly as tables of cases run in a
 * loop. The date tests give each context a fixed locale, zone and clock, with at() turning wall
 * clock times into milliseconds, so the results do not depend on the machine's settings or the
 * day. Counts mainly go through FormatService, to cover numbers as QML passes them. Failures go
 * through the Failure overload, which hands core errors on to the CoreError one, so both are
 * covered.
 */
#include "shared/formatting.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <limits>

#include "shared/format_service.h"

namespace qv {
namespace {

using core_client::CoreError;

// The milliseconds at which clocks in `zone` show `localTime`. The parsed text has no zone of its
// own, so only its date and time are kept and joined to `zone`. A test in another zone must name
// it here as well as in its context, or the two would disagree.
qint64 at(const char* localTime, const char* zone = "America/New_York") {
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(localTime), Qt::ISODate);
    return QDateTime(time.date(), time.time(), QTimeZone(zone)).toMSecsSinceEpoch();
}

// New York moved its clocks forward on 2024-03-10 at 02:00, so that day had 23 hours.
TEST(FormatLastMessage, DaysCountByTheCalendarAcrossADaylightSavingChange) {
    // No instant stands for a conversation without a last message. The expected text is UTF-16
    // because the en-US short time has a narrow no-break space, U+202F, before AM and PM; an
    // ordinary space there would not compare equal.
    struct Case { const char* now; std::optional<const char*> instant; const char16_t* expected; };
    const Case cases[] = {
        {"2024-03-12T10:00:00", std::nullopt, u""},
        {"2024-03-12T10:00:00", "2024-03-12T08:30:00", u"8:30\u202FAM"},
        {"2024-03-12T10:00:00", "2024-03-12T23:00:00", u"11:00\u202FPM"},   // later today
        {"2024-03-12T10:00:00", "2024-03-11T00:30:00", u"Yesterday"},
        {"2024-03-12T10:00:00", "2024-03-10T23:59:00", u"Sunday"},
        {"2024-03-12T10:00:00", "2024-03-06T10:00:00", u"Wednesday"},      // 6 days
        // 7 calendar days although fewer than 7 x 24 hours lie between them.
        {"2024-03-12T10:00:00", "2024-03-05T10:00:00", u"Mar 5"},
        {"2024-03-12T10:00:00", "2024-03-13T09:00:00", u"Wednesday"},      // tomorrow
        {"2024-03-12T10:00:00", "2024-01-02T12:00:00", u"Jan 2"},
        {"2024-03-12T10:00:00", "2023-12-31T12:00:00", u"Dec 31, 23"},
        // 25 hours before, on the day before yesterday: a weekday, not "Yesterday".
        {"2024-03-11T00:30:00", "2024-03-09T22:30:00", u"Saturday"},
    };
    for (const Case& c : cases) {
        // Names the failing row by its instant, since the expectation sits in a loop and its line
        // alone would not tell which case failed.
        SCOPED_TRACE(c.instant.value_or("none"));
        const FormatContext context{"en-US", "America/New_York", at(c.now)};
        const auto instant = c.instant ? std::optional<qint64>(at(*c.instant)) : std::nullopt;
        EXPECT_EQ(Format::lastMessage(instant, context), QString::fromUtf16(c.expected));
    }
    // Proves that the last row tests what it claims: the wall clocks are 26 hours apart, but the
    // skipped hour leaves 25. Taking 24 hours from now would land on March 9 and wrongly give
    // "Yesterday".
    EXPECT_EQ(at("2024-03-11T00:30:00") - at("2024-03-09T22:30:00"), 25 * 3600 * 1000);
}

TEST(FormatLastMessage, TheEpochAndAnotherLocale) {
    const FormatContext newYork{"en-US", "America/New_York", at("2024-03-12T10:00:00")};
    // Zero is a real time and must not be taken for none. It is midnight UTC on January 1, 1970,
    // which is still 19:00 on December 31, 1969 in New York, so the zone changes the day, the
    // month and the year.
    EXPECT_EQ(Format::lastMessage(0, newYork), "Dec 31, 69");
    const FormatContext utc{"en-US", "UTC", at("2024-03-12T10:00:00")};
    EXPECT_EQ(Format::lastMessage(0, utc), "Jan 1, 70");

    const FormatContext berlin{"de-DE", "Europe/Berlin", at("2024-03-12T10:00:00", "Europe/Berlin")};
    EXPECT_EQ(Format::lastMessage(at("2024-03-12T08:30:00", "Europe/Berlin"), berlin), "08:30");
    // Two days before now, so the weekday form applies, in the locale's own language. The rows
    // around it cover the 24-hour time and the day-first order of the date.
    EXPECT_EQ(Format::lastMessage(at("2024-03-10T08:30:00", "Europe/Berlin"), berlin), "Sonntag");
    EXPECT_EQ(Format::lastMessage(at("2023-12-31T08:30:00", "Europe/Berlin"), berlin), "31. Dez. 23");
}

TEST(FormatModel, KnownIdentifiersByExactText) {
    // The last four rows are not in the table and come back unchanged: an unlisted model, a
    // lower-case spelling, a leading space and an empty text. The lookup neither trims nor folds
    // case.
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone15,2", "iPhone 14 Pro"},     {"iPhone15,3", "iPhone 14 Pro Max"}, {"iPhone15,4", "iPhone 15"},
        {"iPhone15,5", "iPhone 15 Plus"},    {"iPhone16,1", "iPhone 15 Pro"},     {"iPhone16,2", "iPhone 15 Pro Max"},
        {"iPhone17,1", "iPhone 16 Pro"},     {"iPhone17,2", "iPhone 16 Pro Max"}, {"iPhone17,3", "iPhone 16"},
        {"iPhone17,4", "iPhone 16 Plus"},    {"iPhone14,2", "iPhone14,2"},        {"iphone16,2", "iphone16,2"},
        {" iPhone16,2", " iPhone16,2"},      {"", ""},
    };
    for (const auto& [identifier, name] : cases) EXPECT_EQ(Format::model(identifier), name) << identifier;
}

// The noun agrees with the count; a count from QML (a number) of a million or
// more is written in digits, not in a float's exponent form.
TEST(FormatCount, NounAgreesAndDigitsStayWhole) {
    FormatService format;
    // 9007199254740991 is 2^53 - 1, up to which a double holds every whole number exactly, so each
    // digit must survive. A negative count and NaN are both expected to read as 0, with the plural
    // noun.
    const std::tuple<double, const char*, const char*> cases[] = {
        {0, "0 messages", "0 conversations"},
        {1, "1 message", "1 conversation"},
        {2, "2 messages", "2 conversations"},
        {1'234'567, "1234567 messages", "1234567 conversations"},
        {9'007'199'254'740'991.0, "9007199254740991 messages", "9007199254740991 conversations"},
        {-4, "0 messages", "0 conversations"},
        {std::numeric_limits<double>::quiet_NaN(), "0 messages", "0 conversations"},
    };
    for (const auto& [count, messages, conversations] : cases) {
        EXPECT_EQ(format.messages(count), messages) << count;
        EXPECT_EQ(format.conversations(count), conversations) << count;
    }
    EXPECT_EQ(Format::messages(1), "1 message");

    // A conversation's total in the thread header and the export sheet keeps
    // the plural for every count, one included.
    const std::pair<qint64, const char*> totals[] = {
        {0, "0 messages"}, {1, "1 messages"}, {2, "2 messages"}, {1'234'567, "1234567 messages"}};
    for (const auto& [count, text] : totals) EXPECT_EQ(Format::messageTotal(count), text) << count;
}

TEST(UserMessage, EveryErrorKind) {
    using K = CoreError::Case;
    // The PermissionDenied row carries a message with a path and expects it to be left out of the
    // text. NotFound and Other expect their message back as it is.
    const std::tuple<K, const char*, const char*> cases[] = {
        {K::NoDevice, "", "No iPhone is connected."},
        {K::NotPaired, "", "This computer isn't trusted by the iPhone yet."},
        {K::DeviceLocked, "", "Your iPhone is locked. Unlock it and keep it unlocked while the backup runs."},
        {K::PairingDenied, "", "The iPhone declined the trust request."},
        {K::PasswordRequired, "", "This backup is encrypted. Enter its password."},
        {K::WrongPassword, "", "That password is incorrect."},
        {K::PermissionDenied, "open /x: permission denied", "The system denied access to this folder."},
        {K::NotFound, "x", "x"},
        {K::DiskFull, "", "There isn't enough free disk space."},
        {K::Cancelled, "", "Cancelled."},
        {K::Other, "Manifest.db is damaged", "Manifest.db is damaged"},
    };
    for (const auto& [kind, message, text] : cases) {
        EXPECT_EQ(userMessage(Failure{CoreError(kind, message)}), text) << static_cast<int>(kind);
    }
    EXPECT_EQ(userMessage(Failure{InternalFailure{"session poisoned"}}),
              "The operation couldn't be completed. (session poisoned)");
    // With no detail the text ends at the full stop, without an empty pair of brackets.
    EXPECT_EQ(userMessage(Failure{InternalFailure{}}), "The operation couldn't be completed.");
}

}  // namespace
}  // namespace qv
