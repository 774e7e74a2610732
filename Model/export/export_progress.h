// What the export sheet shows of a running export: its title and subtitle,
// the five phases by name, each one's mark (done, underway or later),
// the overall bar, the current phase's percentage, and whether it can still be
// cancelled (not once the program quits after it).
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace qv {

// A phase's mark: run, running, or still to run.
namespace ExportPhase {
Q_NAMESPACE
QML_ELEMENT
enum Mark { Done, Underway, Later };
Q_ENUM_NS(Mark)
}  // namespace ExportPhase

namespace export_progress {

// The phases' names, in the order they run.
const QStringList& phaseLabels();

struct Shown {
    Q_GADGET
    QML_VALUE_TYPE(exportProgress)
    Q_PROPERTY(QStringList labels READ labels CONSTANT)
    Q_PROPERTY(double bar MEMBER bar CONSTANT)
    Q_PROPERTY(QString percentText MEMBER percentText CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(bool canCancel MEMBER canCancel CONSTANT)

public:
    QStringList labels() const { return phaseLabels(); }
    // The phase's mark; a phase out of range is still to run.
    Q_INVOKABLE qv::ExportPhase::Mark mark(int phase) const {
        return phase >= 0 && phase < marks.size() ? marks[phase] : ExportPhase::Later;
    }

    QList<ExportPhase::Mark> marks;  // one a phase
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

}  // namespace export_progress
}  // namespace qv
