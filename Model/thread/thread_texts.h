// The texts and rules of one thread as the window shows it: which messages
// form a run and which start a new day, the day headers, the times under the
// bubbles and in tooltips, the reply quote's author line, the subtitle and
// detail of the conversation, and the attachment chip's size line and icon.
// Days and times are read in one calendar: a locale and a time zone fixed
// when the texts are made, so that the grouping and the texts always agree.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "core_client/records.h"

#include <unicode/uversion.h>
U_NAMESPACE_BEGIN
class Calendar;
class DateFormat;
U_NAMESPACE_END

namespace qv {

class ThreadCalendar {
public:
    // `locale`: a name such as "en_US" (empty: the default QLocale);
    // `timeZone`: an IANA name (empty: the system's zone); `nowMs`: the clock
    // when absent.
    explicit ThreadCalendar(QString locale = {}, QString timeZone = {}, std::optional<qint64> nowMs = std::nullopt);
    ~ThreadCalendar();
    ThreadCalendar(const ThreadCalendar&) = delete;
    ThreadCalendar& operator=(const ThreadCalendar&) = delete;

    // The day of an instant in this calendar, as a day number.
    qint64 dayOf(qint64 ms) const;
    // "Tuesday, March 4", with the year when it is not this year.
    QString dayLabel(qint64 ms) const;
    // The short time: "3:07 PM".
    QString shortTime(qint64 ms) const;
    // The long date and standard time: "March 4, 2025 at 3:07:00 PM".
    QString longDateTime(qint64 ms) const;

private:
    QString format(icu::DateFormat& format, qint64 ms) const;
    std::unique_ptr<icu::Calendar> calendar_;
    std::unique_ptr<icu::DateFormat> dayFormat_;
    std::unique_ptr<icu::DateFormat> dayYearFormat_;
    std::unique_ptr<icu::DateFormat> shortTimeFormat_;
    std::unique_ptr<icu::DateFormat> longFormat_;
    std::optional<qint64> nowMs_;
};

// Two neighbouring messages, the earlier first, belong to one run of bubbles:
// same side, same sender handle, neither a system event, both dated less than
// five minutes apart on the same day.
bool sameRun(const core_client::Message& earlier, const core_client::Message& later, const ThreadCalendar& calendar);
// The same, with the two messages' days already read (any value when undated).
bool sameRun(const core_client::Message& earlier, const core_client::Message& later, qint64 earlierDay, qint64 laterDay);

// A participant as the window names it: the contact name, else the handle.
QString displayName(const core_client::Participant& participant);

// The line under a conversation's title in the thread's top bar.
QString threadSubtitle(const core_client::Conversation& conversation);
// The line under the title in the thread's header card.
QString threadDetail(const core_client::Conversation& conversation);

// The author line of a reply quote, for the message replied to when loaded.
QString replyAuthor(const core_client::Message* target);

// The tooltip of a message: its sent, delivered and read times and service,
// the lines present only for the values present.
QString messageDetails(const core_client::Message& message, const ThreadCalendar& calendar);

// The colours of a message's bubble: Incoming for anyone else's message;
// for the owner's, Sms for exactly "SMS" or "RCS", otherwise IMessage. QML
// reads them as enums, so that a style the views misspell is found by qmllint.
namespace BubbleStyle {
Q_NAMESPACE
QML_ELEMENT
enum Style { Incoming, Sms, IMessage };
Q_ENUM_NS(Style)
}  // namespace BubbleStyle

BubbleStyle::Style bubbleStyle(const core_client::Message& message);

// A conversation's service as its chip and row name it: the service, or
// "Messages" when the backup names none; and the chip's icon, the filled
// message for "iMessage" and the filled bubble for any other.
QString serviceLabel(const std::string& service);
QString serviceSymbol(const std::string& service);

// A byte count as a file size in the default locale: "Zero KB", "532 bytes",
// "12 KB", "1.2 MB", "3.45 GB".
QString fileSizeText(qint64 bytes);

// The attachment's extension: after the last "." of the name's last
// '/'-separated part; empty for none.
QString fileExtension(const std::optional<std::string>& filename);

struct FileKind {
    QString symbol;  // the icon's name
    QString tint;    // the tile's tint
};
// The icon and tint of a file chip by the extension.
FileKind fileKind(const QString& extension);

// The thread's fixed words: the line of a system event that has no text of
// its own.
class ThreadTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString conversationUpdated MEMBER conversationUpdated CONSTANT)

public:
    explicit ThreadTexts(QObject* parent = nullptr);

    QString conversationUpdated;
};

}  // namespace qv

