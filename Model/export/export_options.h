// The export sheet's options as plain values, and the rules that turn them
// into what the sheet previews and what the core is asked to do. No state;
// the export model holds the values and calls these.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>

#include "core_client/records.h"

namespace qv {

// The sheet's choices. QML reads them as enums, so that a choice the views
// misspell is found by qmllint.
namespace ExportPeriod {
Q_NAMESPACE
QML_ELEMENT
enum Period { All, Range };
Q_ENUM_NS(Period)
}  // namespace ExportPeriod

namespace NumberingMode {
Q_NAMESPACE
QML_ELEMENT
enum Mode { Bates, Pages, NoNumbers };
Q_ENUM_NS(Mode)
}  // namespace NumberingMode

namespace PaperSize {
Q_NAMESPACE
QML_ELEMENT
enum Size { Letter, A4 };
Q_ENUM_NS(Size)
}  // namespace PaperSize

// Whether an int that QML set is one of the enum's values.
bool isPeriod(int value);
bool isNumberingMode(int value);
bool isPaperSize(int value);

// Text values as saved in the user defaults; parsing is exact (a text in
// another letter case is no value).
QString numberingText(NumberingMode::Mode mode);
std::optional<NumberingMode::Mode> numberingFromText(const QString& text);
QString paperSizeText(PaperSize::Size size);
// Exactly "a4" is A4; anything else is Letter.
PaperSize::Size paperSizeFromText(const std::optional<QString>& text);

struct ExportOptionValues {
    std::int64_t conversationId = 0;
    ExportPeriod::Period period = ExportPeriod::All;
    // Calendar days, whatever the zone: the range runs from the start of the
    // from day through the end of the through day in the export's zone.
    QDate fromDate;
    QDate throughDate;
    NumberingMode::Mode numberingMode = NumberingMode::Bates;
    qint64 pageStart = 1;
    bool exhibitEnabled = false;
    QString exhibitLabel;
    QString affidavitOf;
    QString batesPrefix;
    qint64 batesStart = 1;
    qint64 batesDigits = 6;
    QString matter;
    QString preparedBy;
    PaperSize::Size pageSize = PaperSize::Letter;
    QString timeZoneID;
    bool copyAttachments = true;
};

// The digit counts of a Bates number that the export writes; a count outside
// them (edited by hand into the defaults file) is taken as the nearest.
inline constexpr qint64 kMinBatesDigits = 1;
inline constexpr qint64 kMaxBatesDigits = 12;

// The Bates prefix and digit count exactly as the export uses them: the prefix
// without spaces and tabs at its ends, the count within the bounds above.
QString exportedBatesPrefix(const QString& prefix);
qint64 exportedBatesDigits(qint64 digits);

// The first Bates number as the export stamps it: the exported prefix, zeros
// up to the exported digit count (when the number is shorter), and
// max(start, 0).
QString batesPreview(const QString& prefix, qint64 start, qint64 digits);
// The first page's number as the sheet shows it.
QString numberingPreview(const ExportOptionValues& values);
// The exhibit's designation as the export prints it: the label trimmed of
// white space, without a leading "exhibit" in any letter case, without
// surrounding quotation marks.
QString exhibitDesignation(const QString& label);
// Whose affidavit the exhibit is referred to in, as the export's jurat names
// them: trimmed of white space; empty for no jurat.
QString exhibitDeponent(const QString& affidavitOf);
// The cover's exhibit stamp for a designation: its line ("EXHIBIT “B”"), the
// commissioner's jurat naming the deponent (empty when none is named), and
// the caption saying where else the label appears.
struct ExhibitStamp {
    QString line;
    QString jurat;
    QString caption;
};
ExhibitStamp exhibitStamp(const QString& designation, const QString& deponent);
// True for the whole history, else when the from day is not after the
// through day.
bool rangeIsValid(const ExportOptionValues& values);
bool canExport(const ExportOptionValues& values);

// The core's options record. A range runs from the start of the from day to
// the start of the day after the through day, both in the zone named by
// timeZoneID, or in the system's zone when no zone has that name.
core_client::ExportOptions makeOptions(const ExportOptionValues& values);

// The through day's default: the day of the last message (else today) in the
// system's zone; and the from day's: one calendar month earlier (the end of
// a shorter month when the day does not exist there).
QDate defaultThroughDate(std::optional<std::int64_t> lastMessageMs);
QDate defaultFromDate(QDate throughDate);

// A date field's text: year, month and day as "2024-06-01".
QString dateText(QDate date);
// The day a date field's text names; nothing when it names none.
std::optional<QDate> dateFromText(const QString& text);
// What is wrong with the text of the date field labelled `label`, as one
// sentence; empty when it names a day.
QString dateProblem(const QString& label, const QString& text);

// `start` advanced by `pages`, stopping at the largest signed 64-bit value.
qint64 advancedStart(qint64 start, std::uint32_t pages);

}  // namespace qv
