// What the export sheet shows of a running export: its title and subtitle,
// the five phases by name, each one's mark (done, underway or later),
// the overall bar, the current phase's percentage, and whether it can still be
// cancelled (not once the program quits or the window closes after it); and
// when, told from its progress reports, it can no longer be stopped.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>

#include "core_client/records.h"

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
    // "Exporting"; "Cancelling…" or "Finishing…" while the program quits or
    // the window closes after it.
    QString title;
    QString subtitle;
    bool canCancel = true;
    bool operator==(const Shown&) const = default;
};

// What stands around the running export: the user quits, or closes its
// window, and it is asked to stop (`stopping`); the user cancelled it
// (`cancelAsked`); whether it still can stop; and whether it waits for
// another export of the same backup, which the core runs one at a time.
struct Situation {
    bool stopping = false;
    bool windowOnly = false;      // only the window closes, the program stays
    bool pastLastCancel = false;  // it runs to its end and keeps its package
    bool cancelAsked = false;
    bool waitsForOther = false;
};

// `phase`: 1 (reading) to 5 (verifying); another number counts as the first.
// `fraction`: the share of the phase done, when known; a value that is not a
// finite number of 0 or more counts as unknown, and the bar stops at the
// phase's end while the percentage may pass 100.
// A cancel is said at once, as the export stops only at its next check;
// once past its last one, that it finishes instead. Cancel stays enabled
// until the user leaves.
Shown shown(int phase, std::optional<double> fraction, Situation situation = {});

// Whether an export has passed the core's last cancel check, told from its
// progress reports in the order the core sends them. The core checks last
// once the PDF is written, and from then on the export runs to its end. Its
// writing phase counts the PDF's units first and the CSV's last: one for the
// check passed, which the core reports at once whatever the CSV's size, then
// one for each message laid out (the layout phase's total). A writing report
// beyond the PDF's units, or any report of the verifying phase, comes after
// that check.
class LastCancelCheck {
public:
    void report(core_client::ExportPhase phase, std::uint64_t done, std::uint64_t total);
    bool passed() const { return passed_; }

private:
    std::optional<std::uint64_t> rows_;  // unknown until the layout is reported
    bool passed_ = false;
};

}  // namespace export_progress
}  // namespace qv
