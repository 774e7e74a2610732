/*
 * Works out what the export sheet shows from a phase, a share done and the situation around the
 * export. shown() keeps no state: it derives marks, bar and percentage from the numbers, then
 * picks the words by whether the user leaves or stays. LastCancelCheck does keep state, so it
 * needs the reports of one export in order, layout before writing.
 */
#include "export/export_progress.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::export_progress {

// The length of this list is also the phase count that shown() uses for the marks and the bar.
const QStringList& phaseLabels() {
    static const QStringList labels{QStringLiteral("Read messages"), QStringLiteral("Copy and hash attachments"),
                                    QStringLiteral("Lay out pages"), QStringLiteral("Write PDF and CSV"),
                                    QStringLiteral("Hash every file")};
    return labels;
}

namespace {

// The header's words while the user leaves: the program quits, or the window
// closes, once the export has ended.
void sayLeaving(Shown& shown, const Situation& situation) {
    if (situation.pastLastCancel) {
        shown.title = QStringLiteral("Finishing\u2026");
        shown.subtitle = situation.windowOnly ? QStringLiteral("This window closes once the package is written.")
                                              : QStringLiteral("Quorvance quits once the package is written.");
    } else {
        shown.title = QStringLiteral("Cancelling\u2026");
        shown.subtitle = situation.windowOnly ? QStringLiteral("This window closes once the export has stopped.")
                                              : QStringLiteral("Quorvance quits once the export has stopped.");
    }
}

// The header's words while the user stays.
void sayStaying(Shown& shown, const Situation& situation) {
    // Being past the last check changes the words only once a cancel was asked; otherwise the
    // title stays "Exporting".
    if (situation.cancelAsked && situation.pastLastCancel) {
        shown.title = QStringLiteral("Finishing\u2026");
        shown.subtitle = QStringLiteral("It can no longer be cancelled. The package is kept under its own name.");
    } else if (situation.cancelAsked) {
        shown.title = QStringLiteral("Cancelling\u2026");
        shown.subtitle = QStringLiteral("Its unfinished folder is removed once the export has stopped.");
    } else {
        shown.title = QStringLiteral("Exporting");
        shown.subtitle =
            situation.waitsForOther
                ? QStringLiteral("Waiting for another export of this backup to finish; this one starts then.")
                : QStringLiteral("Keep this window open until the package is written.");
    }
}

}  // namespace

Shown shown(int phase, std::optional<double> fraction, Situation situation) {
    const auto count = static_cast<int>(phaseLabels().size());
    // Phase 3 gives position 2; 0 or 6 gives position 0.
    const int position = phase >= 1 && phase <= count ? phase - 1 : 0;
    const bool known = fraction && std::isfinite(*fraction) && *fraction >= 0;
    const double share = known ? *fraction : 0.0;

    Shown result;
    for (int index = 0; index < count; ++index)
        result.marks.append(index < position    ? ExportPhase::Done
                            : index == position ? ExportPhase::Underway
                                                : ExportPhase::Later);
    // Each phase fills a fifth: phase 3 at 0.4 gives (2 + 0.4) / 5 = 0.48. An unknown share counts
    // as half a phase.
    result.bar = (position + (known ? std::min(share, 1.0) : 0.5)) / count;
    // Truncated, so 0.999 reads "99%" and not "100%" too early. The cap of 1e6 keeps a huge share
    // within qint64 for the cast.
    if (known)
        result.percentText =
            QString::number(static_cast<qint64>(std::trunc(std::min(share, 1e6) * 100))) + QLatin1Char('%');
    if (situation.stopping)
        sayLeaving(result, situation);
    else
        sayStaying(result, situation);
    result.canCancel = !situation.stopping;
    return result;
}

void LastCancelCheck::report(core_client::ExportPhase phase, std::uint64_t done, std::uint64_t total) {
    using enum core_client::ExportPhase;
    if (phase == layout) rows_ = total;
    if (phase == verifying) passed_ = true;
    // Without a layout total the CSV's share is unknown, so a writing report tells nothing.
    if (phase != writing || !rows_) return;
    // The CSV's share: the check passed, then its rows.
    const std::uint64_t csvUnits = *rows_ == std::numeric_limits<std::uint64_t>::max() ? *rows_ : *rows_ + 1;
    // With 10 rows and a total of 231, the CSV has 11 units and the PDF 220, so 221 is the first
    // to pass. The min keeps the unsigned subtraction from wrapping when the total is smaller than
    // the CSV's units.
    if (done > total - std::min(csvUnits, total)) passed_ = true;
}

}  // namespace qv::export_progress
