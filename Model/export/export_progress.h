// What the export sheet shows of a running export: its title and subtitle,
// the five phases by name, each one's mark ("done", "underway" or "later"),
// the overall bar, the current phase's percentage, and whether it can still be
// cancelled (not once the program quits after it).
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
    // "Exporting", or "Cancelling…" while it stops for the program to quit.
    QString title;
    QString subtitle;
    bool canCancel = true;
    bool operator==(const Shown&) const = default;
};

// `phase`: 1 (reading) to 5 (verifying); another number counts as the first.
// `fraction`: the share of the phase done, when known; a value that is not a
// finite number of 0 or more counts as unknown, and the bar stops at the
// phase's end while the percentage may pass 100. `stoppingToQuit`: the user
// quit while it ran, and it is being stopped.
Shown shown(int phase, std::optional<double> fraction, bool stoppingToQuit = false);

// For QML: labels, marks, bar, percentText, title, subtitle, canCancel.
QVariantMap toMap(const Shown& shown);

}  // namespace qv::export_progress
