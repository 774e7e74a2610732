// What the export sheet shows of a running export: the five phases by name,
// each one's mark ("done", "underway" or "later"), the overall bar and the
// current phase's percentage.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace qv::export_progress {

// The phases' names, in the order they run.
const QStringList& phaseLabels();

struct Shown {
    QStringList marks;    // one a phase
    double bar = 0;       // 0 to 1
    QString percentText;  // "" while the share done is unknown
    bool operator==(const Shown&) const = default;
};

// `phase`: 1 (reading) to 5 (verifying); another number counts as the first.
// `fraction`: the share of the phase done, when known; a value that is not a
// finite number of 0 or more counts as unknown, and the bar stops at the
// phase's end while the percentage may pass 100.
Shown shown(int phase, std::optional<double> fraction);

// For QML: labels, marks, bar, percentText.
QVariantMap toMap(const Shown& shown);

}  // namespace qv::export_progress
