/*
 * Turns the export sheet's values into preview text, validity answers and the record the core
 * receives. The previews and makeOptions share the Bates helpers and the same lower bounds, so a
 * number is shown as it is requested. Date fields go through dateDigits, which judges only the
 * shape, before QDate judges the calendar. makeOptions does not call canExport: it raises low
 * numbers itself, but passes a reversed range or an empty exhibit label on.
 */
#include "export/export_options.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <algorithm>
#include <limits>

#include "shared/text_rules.h"

namespace qv {

bool isPeriod(int value) { return value == ExportPeriod::All || value == ExportPeriod::Range; }
bool isNumberingMode(int value) {
    return value == NumberingMode::Bates || value == NumberingMode::Pages || value == NumberingMode::NoNumbers;
}
bool isPaperSize(int value) { return value == PaperSize::Letter || value == PaperSize::A4; }

QString numberingText(NumberingMode::Mode mode) {
    switch (mode) {
    case NumberingMode::Bates: return QStringLiteral("bates");
    case NumberingMode::Pages: return QStringLiteral("pages");
    case NumberingMode::NoNumbers: return QStringLiteral("none");
    }
    // Reached only by a value outside the enum; it is saved as the default mode.
    return QStringLiteral("bates");
}

std::optional<NumberingMode::Mode> numberingFromText(const QString& text) {
    if (text == u"bates") return NumberingMode::Bates;
    if (text == u"pages") return NumberingMode::Pages;
    if (text == u"none") return NumberingMode::NoNumbers;
    // Unlike paperSizeFromText, unknown text gives nothing here, so the caller chooses the
    // fallback.
    return std::nullopt;
}

QString paperSizeText(PaperSize::Size size) {
    return size == PaperSize::A4 ? QStringLiteral("a4") : QStringLiteral("letter");
}

PaperSize::Size paperSizeFromText(const std::optional<QString>& text) {
    return text && *text == u"a4" ? PaperSize::A4 : PaperSize::Letter;
}

QString exportedBatesPrefix(const QString& prefix) { return trimSpacesAndTabs(prefix); }

// A count of 0 becomes 1 and 40 becomes 12.
qint64 exportedBatesDigits(qint64 digits) { return std::clamp(digits, kMinBatesDigits, kMaxBatesDigits); }

QString batesPreview(const QString& prefix, qint64 start, qint64 digits) {
    const QString number = QString::number(std::max<qint64>(start, 0));
    // Prefix "QV", start 42 and 6 digits give 4 zeros: "QV000042". With 1 digit the difference is
    // -1, raised to 0, so a long number is never cut.
    const qint64 padding = std::max<qint64>(exportedBatesDigits(digits) - number.size(), 0);
    return exportedBatesPrefix(prefix) + QString(padding, u'0') + number;
}

QString numberingPreview(const ExportOptionValues& values) {
    switch (values.numberingMode) {
    case NumberingMode::Bates: return batesPreview(values.batesPrefix, values.batesStart, values.batesDigits);
    case NumberingMode::Pages: return QStringLiteral("Page ") + QString::number(std::max<qint64>(values.pageStart, 1));
    case NumberingMode::NoNumbers: return QStringLiteral("Page 1 of \u2026");
    }
    return {};
}

namespace {

// `text` without its first `count` user-perceived characters.
QString droppingCharacters(const QString& text, int count) {
    // Counts graphemes, not code units, so a combining accent typed on the last dropped letter
    // goes with it instead of being left at the front.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (int i = 0; i < count; ++i) {
        position = boundaries.toNextBoundary();
        // No further boundary means the text has fewer than `count` characters, so nothing
        // remains.
        if (position < 0) return {};
    }
    return text.mid(position);
}

bool isQuotationMark(QChar c) { return c == u'"' || c == u'\u201C' || c == u'\u201D'; }

}  // namespace

// The order matters: the outer trim lets the word be found at the front, and the second trim
// brings the quotation marks to the edge. ` Exhibit "B" ` becomes `Exhibit "B"`, then `"B"`, then
// `B`.
QString exhibitDesignation(const QString& label) {
    QString text = trimWhiteSpace(label);
    // Lower case serves the comparison only; the designation keeps the letter case it was typed
    // in. The 7 is the length of "exhibit".
    if (text.toLower().startsWith(u"exhibit")) text = trimWhiteSpace(droppingCharacters(text, 7));
    // Marks need not pair up. A label of nothing but marks ends with begin equal to end and gives
    // empty text, which canExport refuses.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isQuotationMark(text[begin])) ++begin;
    while (end > begin && isQuotationMark(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QString exhibitDeponent(const QString& affidavitOf) { return trimWhiteSpace(affidavitOf); }

ExhibitStamp exhibitStamp(const QString& designation, const QString& deponent) {
    ExhibitStamp stamp;
    stamp.line = QStringLiteral("EXHIBIT \u201C%1\u201D").arg(designation);
    // Both values go into one arg call: with chained calls, a "%2" typed in the designation would
    // be replaced by the deponent.
    if (!deponent.isEmpty())
        stamp.jurat = QStringLiteral("This is Exhibit \u201C%1\u201D referred to in the affidavit of %2"
                                     " sworn (or affirmed) before me on ________, 20____.")
                          .arg(designation, deponent);
    stamp.caption = QCoreApplication::translate(
                        "Export", "Every page header reads \u201CExhibit %1\u201D; the folder, CSV and report carry it too.")
                        .arg(designation);
    return stamp;
}

QString dateText(QDate date) { return date.toString(u"yyyy-MM-dd"); }

namespace {

struct DateDigits {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Four, two and two decimal digits joined by hyphens, all of one script:
// ASCII, or the locale's own digits as its keyboard types them.
std::optional<DateDigits> dateDigits(const QString& text) {
    // The length is tested first, which keeps each index used below within the text.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return std::nullopt;
    // A digit's code less its value is the code of its script's zero: for '7', 0x37 - 7 = 0x30.
    // Two digits belong to one script when their zeros agree.
    const auto zeroOf = [](QChar c) { return c.unicode() - c.digitValue(); };
    if (text[0].category() != QChar::Number_DecimalDigit) return std::nullopt;
    const auto zero = zeroOf(text[0]);
    auto number = [&](qsizetype from, qsizetype count) -> std::optional<int> {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            if (text[i].category() != QChar::Number_DecimalDigit || zeroOf(text[i]) != zero) return std::nullopt;
            value = value * 10 + text[i].digitValue();
        }
        return value;
    };
    const auto year = number(0, 4);
    const auto month = number(5, 2);
    const auto day = number(8, 2);
    // Only the shape is settled here: "2024-13-99" passes as 2024, 13 and 99, which lets
    // dateProblem name the part that is wrong.
    if (!year || !month || !day) return std::nullopt;
    return DateDigits{*year, *month, *day};
}

}  // namespace

std::optional<QDate> dateFromText(const QString& text) {
    const auto digits = dateDigits(text);
    if (!digits) return std::nullopt;
    const QDate date(digits->year, digits->month, digits->day);
    // Refuses days the calendar lacks, such as 2023-02-29, and the year 0.
    if (!date.isValid()) return std::nullopt;
    return date;
}

// Tests run from the shape to the year, month and day, and each message relies on the earlier
// tests having passed.
QString dateProblem(const QString& label, const QString& text) {
    const QString field = QStringLiteral("\u201C") + label + QStringLiteral("\u201D");
    const auto digits = dateDigits(text);
    if (!digits) return QStringLiteral("Write %1 as year-month-day, such as 2024-06-01.").arg(field);
    if (digits->year == 0) return QStringLiteral("%1 has no year 0000.").arg(field);
    if (digits->month < 1 || digits->month > 12) return QStringLiteral("%1 has no month %2.").arg(field, text.mid(5, 2));
    // Year and month are known to be good by now, so an invalid date can only mean the day:
    // "2023-02-30" has no day 30 in February 2023.
    if (!QDate(digits->year, digits->month, digits->day).isValid()) {
        // The C locale keeps the month's name in English like the sentence around it; the year is
        // repeated as typed.
        const QString month = QLocale::c().monthName(digits->month) + u' ' + text.left(4);
        return QStringLiteral("%1 has no day %2 in %3.").arg(field, text.mid(8, 2), month);
    }
    return {};
}

bool rangeIsValid(const ExportOptionValues& values) {
    // Equal days are a valid range of one day.
    return values.period == ExportPeriod::All || values.fromDate <= values.throughDate;
}

// The label is judged after stripping, so "Exhibit" alone is refused. A negative Bates start is no
// obstacle, as makeOptions raises it to 0.
bool canExport(const ExportOptionValues& values) {
    return rangeIsValid(values) && (!values.exhibitEnabled || !exhibitDesignation(values.exhibitLabel).isEmpty()) &&
           (values.numberingMode != NumberingMode::Pages || values.pageStart > 0);
}

core_client::ExportOptions makeOptions(const ExportOptionValues& values) {
    core_client::ExportOptions options;
    options.conversationId = values.conversationId;
    // For the whole history, fromMs and toMs keep the record's own defaults.
    if (values.period == ExportPeriod::Range) {
        QTimeZone zone(values.timeZoneID.toUtf8());
        if (!zone.isValid()) zone = QTimeZone::systemTimeZone();
        // A day whose midnight the clocks skip starts at its first moment.
        options.fromMs = values.fromDate.startOfDay(zone).toMSecsSinceEpoch();
        // The end is exclusive: a through day of 2024-06-30 ends at the start of 2024-07-01.
        // Stepping by calendar day rather than 24 hours stays right when the clocks change.
        QDateTime end = values.throughDate.addDays(1).startOfDay(zone);
        // A zone can skip a whole day, which then has no start. The last millisecond of the
        // through day plus one serves instead.
        if (!end.isValid()) end = values.throughDate.endOfDay(zone).addMSecs(1);
        options.toMs = end.toMSecsSinceEpoch();
    }
    options.timeZone = values.timeZoneID.toStdString();
    switch (values.numberingMode) {
    case NumberingMode::Bates:
        options.numbering.kind = core_client::Numbering::Kind::bates;
        options.numbering.prefix = exportedBatesPrefix(values.batesPrefix).toStdString();
        // Raised to 0 before the cast, since -1 would turn into the largest unsigned value.
        options.numbering.start = static_cast<std::uint64_t>(std::max<qint64>(values.batesStart, 0));
        options.numbering.digits = static_cast<std::uint32_t>(exportedBatesDigits(values.batesDigits));
        break;
    case NumberingMode::Pages:
        options.numbering.kind = core_client::Numbering::Kind::pages;
        options.numbering.start = static_cast<std::uint64_t>(std::max<qint64>(values.pageStart, 1));
        break;
    case NumberingMode::NoNumbers:
        options.numbering.kind = core_client::Numbering::Kind::none;
        break;
    }
    if (values.exhibitEnabled) {
        core_client::ExhibitOptions exhibit;
        // The label goes to the core as typed, not as exhibitDesignation strips it.
        exhibit.label = values.exhibitLabel.toStdString();
        if (!values.affidavitOf.isEmpty()) exhibit.affidavitOf = values.affidavitOf.toStdString();
        options.exhibit = std::move(exhibit);
    }
    options.pageSize = values.pageSize == PaperSize::A4 ? core_client::PageSize::a4 : core_client::PageSize::letter;
    options.copyAttachments = values.copyAttachments;
    options.matter = values.matter.toStdString();
    options.preparedBy = values.preparedBy.toStdString();
    return options;
}

QDate defaultThroughDate(std::optional<std::int64_t> lastMessageMs) {
    if (!lastMessageMs) return QDate::currentDate();
    return QDateTime::fromMSecsSinceEpoch(*lastMessageMs).date();
}

QDate defaultFromDate(QDate throughDate) {
    // addMonths falls back to the last day of a shorter month: 2024-03-31 gives 2024-02-29.
    const QDate earlier = throughDate.addMonths(-1);
    return earlier.isValid() ? earlier : throughDate;
}

qint64 advancedStart(qint64 start, std::uint32_t pages) {
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    // Compares by subtraction because start + pages could overflow, which is undefined for signed
    // integers. From 3 below the largest value, 5 pages give the largest.
    if (start > largest - static_cast<qint64>(pages)) return largest;
    return start + static_cast<qint64>(pages);
}

}  // namespace qv
