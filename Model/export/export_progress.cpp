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

Shown shown(int phase, std::optional<double> fraction, bool stoppingToQuit) {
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
    result.title = stoppingToQuit ? QStringLiteral("Cancelling\u2026") : QStringLiteral("Exporting");
    result.subtitle = stoppingToQuit ? QStringLiteral("Quorvance quits once the export has stopped.")
                                     : QStringLiteral("Keep this window open until the package is written.");
    result.canCancel = !stoppingToQuit;
    return result;
}

}  // namespace qv::export_progress
