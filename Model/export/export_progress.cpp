#include "export/export_progress.h"

#include <algorithm>
#include <cmath>

namespace qv::export_progress {

const QStringList& phaseLabels() {
    static const QStringList labels{QStringLiteral("Read messages"), QStringLiteral("Copy and hash attachments"),
                                    QStringLiteral("Lay out pages"), QStringLiteral("Write PDF and CSV"),
                                    QStringLiteral("Hash every file")};
    return labels;
}

Shown shown(int phase, std::optional<double> fraction, Leaving leaving) {
    const auto count = static_cast<int>(phaseLabels().size());
    const int position = phase >= 1 && phase <= count ? phase - 1 : 0;
    const bool known = fraction && std::isfinite(*fraction) && *fraction >= 0;
    const double share = known ? *fraction : 0.0;

    Shown result;
    for (int index = 0; index < count; ++index)
        result.marks.append(index < position    ? ExportPhase::Done
                            : index == position ? ExportPhase::Underway
                                                : ExportPhase::Later);
    result.bar = (position + (known ? std::min(share, 1.0) : 0.5)) / count;
    if (known)
        result.percentText =
            QString::number(static_cast<qint64>(std::trunc(std::min(share, 1e6) * 100))) + QLatin1Char('%');
    if (!leaving.stopping) {
        result.title = QStringLiteral("Exporting");
        result.subtitle = QStringLiteral("Keep this window open until the package is written.");
    } else if (leaving.pastLastCancel) {
        result.title = QStringLiteral("Finishing\u2026");
        result.subtitle = leaving.windowOnly ? QStringLiteral("This window closes once the package is written.")
                                             : QStringLiteral("Quorvance quits once the package is written.");
    } else {
        result.title = QStringLiteral("Cancelling\u2026");
        result.subtitle = leaving.windowOnly ? QStringLiteral("This window closes once the export has stopped.")
                                             : QStringLiteral("Quorvance quits once the export has stopped.");
    }
    result.canCancel = !leaving.stopping;
    return result;
}

void LastCancelCheck::report(core_client::ExportPhase phase, std::uint64_t done, std::uint64_t total) {
    using enum core_client::ExportPhase;
    if (phase == layout) rows_ = total;
    if (phase == writing && done > total - std::min(rows_, total)) passed_ = true;
    if (phase == verifying) passed_ = true;
}

}  // namespace qv::export_progress
