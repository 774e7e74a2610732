// One export of one conversation: the options the export sheet edits, what
// the sheet derives from them, the saved defaults that carry over to the next
// export, and the run with its phases, cancel and outcome.
//
// Main thread only. The export runs on the userInitiated pool; its progress
// reports are coalesced so that at most one task to take them waits on the
// main thread, and they are applied only while the run is still running.
// They are shown at a calm pace, as the window redraws for each one shown and
// drawing in software costs more than the export itself: while the export
// runs the model beats some fifteen times a second, and at each beat shows
// the newest report if a new one came and advances `beat`, on which the
// running face's spinner steps, in the same frames. A new phase shows at
// once; the last reports show before the outcome.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>

#include "core_client/callbacks.h"
#include "core_client/objects.h"
#include "core_client/records.h"
#include "export/backup_exports.h"
#include "export/export_options.h"
#include "export/export_progress.h"
#include "export/finished_facts.h"
#include "process/quit_guard.h"
#include "process/session_handle.h"
#include "desktop/user_defaults.h"
#include "process/worker_pools.h"
#include "shared/outcome.h"

namespace qv {

// Runs one export on a worker thread. The real one calls the core; tests may
// hold a call in flight with their own.
using ConversationExporter = std::function<Outcome<core_client::ExportSummary>(
    const BackupSessionHandle& session, const core_client::ExportOptions& options, const std::string& destination,
    std::shared_ptr<core_client::ImagePreviewer> previewer, std::shared_ptr<core_client::ExportObserver> observer,
    const core_client::ExportCancelToken& cancel)>;

ConversationExporter coreConversationExporter();

class ExportModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for one export sheet")
    Q_PROPERTY(qv::ExportPeriod::Period period READ period WRITE setPeriod NOTIFY periodChanged)
    // The date fields' texts, as typed; each that names a day sets it.
    Q_PROPERTY(QString fromText READ fromText WRITE setFromText NOTIFY fromDateChanged)
    Q_PROPERTY(QString throughText READ throughText WRITE setThroughText NOTIFY throughDateChanged)
    Q_PROPERTY(qv::NumberingMode::Mode numberingMode READ numberingMode WRITE setNumberingMode NOTIFY numberingModeChanged)
    // The whole numbers are doubles for QML, whose numbers are: exact up to 2^53.
    Q_PROPERTY(double pageStart READ pageStartNumber WRITE setPageStartNumber NOTIFY pageStartChanged)
    Q_PROPERTY(bool exhibitEnabled READ exhibitEnabled WRITE setExhibitEnabled NOTIFY exhibitEnabledChanged)
    Q_PROPERTY(QString exhibitLabel READ exhibitLabel WRITE setExhibitLabel NOTIFY exhibitLabelChanged)
    Q_PROPERTY(QString affidavitOf READ affidavitOf WRITE setAffidavitOf NOTIFY affidavitOfChanged)
    Q_PROPERTY(QString batesPrefix READ batesPrefix WRITE setBatesPrefix NOTIFY batesPrefixChanged)
    Q_PROPERTY(double batesStart READ batesStartNumber WRITE setBatesStartNumber NOTIFY batesStartChanged)
    Q_PROPERTY(double batesDigits READ batesDigitsNumber WRITE setBatesDigitsNumber NOTIFY batesDigitsChanged)
    Q_PROPERTY(QString matter READ matter WRITE setMatter NOTIFY matterChanged)
    Q_PROPERTY(QString preparedBy READ preparedBy WRITE setPreparedBy NOTIFY preparedByChanged)
    Q_PROPERTY(qv::PaperSize::Size pageSize READ pageSize WRITE setPageSize NOTIFY pageSizeChanged)
    Q_PROPERTY(QString timeZoneID READ timeZoneID WRITE setTimeZoneID NOTIFY timeZoneIDChanged)
    Q_PROPERTY(bool copyAttachments READ copyAttachments WRITE setCopyAttachments NOTIFY copyAttachmentsChanged)

    Q_PROPERTY(QString numberingPreview READ numberingPreview NOTIFY derivedChanged)
    // The cover's stamp as previewed while an exhibit is labelled.
    Q_PROPERTY(bool exhibitStampShown READ exhibitStampShown NOTIFY derivedChanged)
    Q_PROPERTY(bool exhibitLabelMissing READ exhibitLabelMissing NOTIFY derivedChanged)
    Q_PROPERTY(QString stampLine READ stampLine NOTIFY derivedChanged)
    Q_PROPERTY(QString stampJurat READ stampJurat NOTIFY derivedChanged)
    Q_PROPERTY(QString stampCaption READ stampCaption NOTIFY derivedChanged)
    Q_PROPERTY(QString rangeWarning READ rangeWarning NOTIFY derivedChanged)
    Q_PROPERTY(bool canExport READ canExport NOTIFY derivedChanged)

    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // The sheet's face, and what Return does on it.
    Q_PROPERTY(Face face READ face NOTIFY stateChanged)
    Q_PROPERTY(ReturnAction returnAction READ returnAction NOTIFY returnActionChanged)
    // The program quits (or the window closes) once this export has
    // stopped: it shows as running.
    Q_PROPERTY(bool stoppingToQuit READ stoppingToQuit NOTIFY stateChanged)
    Q_PROPERTY(int phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QVariant fraction READ fraction NOTIFY stateChanged)
    // The running face's phases, marks, bar and percentage (export_progress.h).
    Q_PROPERTY(qv::export_progress::Shown progress READ progressShown NOTIFY stateChanged)
    // Advances by one at each beat while the export runs.
    Q_PROPERTY(int beat READ beat NOTIFY beatChanged)
    // The finished face's texts and the PDF's facts (finished_facts.h); all
    // empty until an export has finished.
    Q_PROPERTY(qv::finished_facts::Facts summary READ finishedFacts NOTIFY stateChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(QString leftBehindFolder READ leftBehindFolder NOTIFY stateChanged)
    Q_PROPERTY(double messageCount READ messageCount CONSTANT)
    // The options' header line: the title, " · " and "1 messages", "250 messages".
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle CONSTANT)
    // The zones the time-zone picker lists: those the core's export accepts,
    // and the model's own zone when it is not one of them.
    Q_PROPERTY(QStringList timeZoneIDs READ timeZoneIDs CONSTANT)
    Q_PROPERTY(QString lastFolder READ lastFolder NOTIFY lastFolderChanged)
    Q_PROPERTY(QString folderPrompt READ folderPrompt CONSTANT)
    Q_PROPERTY(QString folderMessage READ folderMessage CONSTANT)

public:
    enum class State { Editing, Running, Finished, Failed };
    Q_ENUM(State)
    // The sheet shows the state, but shows a stopping export as running to
    // the end, when the program quits after it.
    enum class Face { OptionsFace, RunningFace, FinishedFace, FailedFace };
    Q_ENUM(Face)
    static Face faceOf(State state, bool stoppingToQuit);
    // Return chooses the folder on the options (when they can be exported),
    // dismisses the finished sheet, goes back to the options after a
    // failure, and does nothing while the export runs.
    enum class ReturnAction { ReturnDoesNothing, ReturnChoosesFolder, ReturnDismisses, ReturnGoesBack };
    Q_ENUM(ReturnAction)
    static ReturnAction returnActionOn(Face face, bool canExport);

    // The time between two beats of a running export: some fifteen reports
    // shown a second, enough for the bar to move smoothly.
    static constexpr std::chrono::milliseconds beatInterval{66};

    ExportModel(BackupSessionHandle session, core_client::Conversation conversation, WorkerPools& pools,
                UserDefaults& defaults, ConversationExporter exporter = coreConversationExporter(),
                QObject* parent = nullptr);
    ~ExportModel() override;

    // Options (a value that is none of its enum's is ignored).
    ExportPeriod::Period period() const { return values_.period; }
    void setPeriod(ExportPeriod::Period period);
    QDate fromDate() const { return values_.fromDate; }
    void setFromDate(QDate date);
    QDate throughDate() const { return values_.throughDate; }
    void setThroughDate(QDate date);
    QString fromText() const { return fromText_; }
    void setFromText(const QString& text);
    QString throughText() const { return throughText_; }
    void setThroughText(const QString& text);
    NumberingMode::Mode numberingMode() const { return values_.numberingMode; }
    void setNumberingMode(NumberingMode::Mode mode);
    qint64 pageStart() const { return values_.pageStart; }
    void setPageStart(qint64 value);
    bool exhibitEnabled() const { return values_.exhibitEnabled; }
    void setExhibitEnabled(bool value);
    QString exhibitLabel() const { return values_.exhibitLabel; }
    void setExhibitLabel(const QString& text);
    QString affidavitOf() const { return values_.affidavitOf; }
    void setAffidavitOf(const QString& text);
    QString batesPrefix() const { return values_.batesPrefix; }
    void setBatesPrefix(const QString& text);
    qint64 batesStart() const { return values_.batesStart; }
    void setBatesStart(qint64 value);
    qint64 batesDigits() const { return values_.batesDigits; }
    void setBatesDigits(qint64 value);
    // The same numbers as QML has them: doubles, kept whole and within 2^53 when set.
    double pageStartNumber() const { return static_cast<double>(values_.pageStart); }
    void setPageStartNumber(double value);
    double batesStartNumber() const { return static_cast<double>(values_.batesStart); }
    void setBatesStartNumber(double value);
    double batesDigitsNumber() const { return static_cast<double>(values_.batesDigits); }
    void setBatesDigitsNumber(double value);
    QString matter() const { return values_.matter; }
    void setMatter(const QString& text);
    QString preparedBy() const { return values_.preparedBy; }
    void setPreparedBy(const QString& text);
    PaperSize::Size pageSize() const { return values_.pageSize; }
    void setPageSize(PaperSize::Size size);
    QString timeZoneID() const { return values_.timeZoneID; }
    void setTimeZoneID(const QString& text);
    bool copyAttachments() const { return values_.copyAttachments; }
    void setCopyAttachments(bool value);

    // Derived, computed at each read.
    QString numberingPreview() const;
    QString exhibitDesignation() const;
    QString exhibitDeponent() const;
    bool rangeIsValid() const;
    // What the sheet says under a date range: what is wrong with a field's
    // text, else that the days are in the wrong order; empty when the range
    // is sound or the whole history is exported.
    QString rangeWarning() const;
    bool canExport() const;

    const ExportOptionValues& values() const { return values_; }
    core_client::ExportOptions makeOptions() const;

    // The run.
    State state() const { return state_; }
    int phase() const { return static_cast<int>(phase_); }
    QVariant fraction() const { return fraction_ ? QVariant(*fraction_) : QVariant(); }
    const std::optional<core_client::ExportSummary>& summary() const { return summary_; }
    finished_facts::Facts finishedFacts() const;
    export_progress::Shown progressShown() const;
    QString failureText() const { return failureText_; }
    // After a failure: a folder the export made in the destination and could
    // not remove; empty when nothing was left behind.
    QString leftBehindFolder() const { return leftBehindFolder_; }
    bool isRunning() const { return state_ == State::Running; }
    Face face() const { return faceOf(state_, stoppingToQuit_); }
    ReturnAction returnAction() const { return returnActionOn(face(), canExport()); }
    bool stoppingToQuit() const { return stoppingToQuit_; }
    // The running export has passed its last cancel check: a cancel no
    // longer stops it, and it ends with its package kept.
    bool pastLastCancel() const { return isRunning() && pastLastCancel_; }
    // The user quits, or closes the window, while this export runs: it is
    // asked to stop.
    void stopToQuit(Leaving leaving = Leaving::Quit);
    bool exhibitStampShown() const;
    bool exhibitLabelMissing() const;
    QString stampLine() const;
    QString stampJurat() const;
    QString stampCaption() const;
    QString conversationTitle() const;
    double messageCount() const { return static_cast<double>(conversation_.messageCount); }
    QString headerSubtitle() const;
    QStringList timeZoneIDs() const;

    // The folder the last export was made in, to start the folder chooser.
    QString lastFolder() const;
    static QString folderPrompt() { return QStringLiteral("Export Here"); }
    static QString folderMessage() {
        return QStringLiteral("Choose a folder. A new folder for this export will be created inside it.");
    }

    // The user chose `folder` in the chooser: remember it, then run there.
    Q_INVOKABLE void exportTo(const QString& folder);
    // Starts an export into a new folder inside `destination`. Ignored while
    // one runs: its cancel token and its numbering would be lost.
    Q_INVOKABLE void run(const QString& destination);
    int beat() const { return beat_; }
    // Tests beat at a pace of their own.
    void setBeatInterval(std::chrono::milliseconds interval);
    // The exports of every window, so that a run that must wait for another
    // of the same backup says so until the core takes it up.
    void setBackupExports(std::shared_ptr<BackupExports> exports) { backupExports_ = std::move(exports); }
    bool waitsForOtherExport() const { return isRunning() && waitsForOther_; }
    // Asks the running export to stop; the state changes when it has, and
    // the running face says at once that it is cancelling.
    Q_INVOKABLE void cancel();
    // From the failure view back to the options, as they were.
    Q_INVOKABLE void backToOptions();

signals:
    void periodChanged();
    void fromDateChanged();
    void throughDateChanged();
    void numberingModeChanged();
    void pageStartChanged();
    void exhibitEnabledChanged();
    void exhibitLabelChanged();
    void affidavitOfChanged();
    void batesPrefixChanged();
    void batesStartChanged();
    void batesDigitsChanged();
    void matterChanged();
    void preparedByChanged();
    void pageSizeChanged();
    void timeZoneIDChanged();
    void copyAttachmentsChanged();
    void derivedChanged();
    void stateChanged();
    void lastFolderChanged();
    void returnActionChanged();
    void beatChanged();

private:
    struct Progress;
    struct ProgressReport {
        core_client::ExportPhase phase = core_client::ExportPhase::reading;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        bool pastLastCancel = false;
    };
    template <typename T>
    void assign(T& field, T value, void (ExportModel::*changed)());
    // Shows each waiting report that starts a new phase; holds the newest of
    // the phase shown for the next beat.
    void applyProgress();
    void onBeat();
    void publishProgress(const ProgressReport& report);
    void finish(Outcome<core_client::ExportSummary> outcome, const QStringList& entriesBefore, const QString& destination);

    BackupSessionHandle session_;
    core_client::Conversation conversation_;
    WorkerPools& pools_;
    UserDefaults& defaults_;
    ConversationExporter exporter_;
    QStringList zoneIDs_;  // the core's, read once
    ExportOptionValues values_;
    QString fromText_;
    QString throughText_;

    State state_ = State::Editing;
    core_client::ExportPhase phase_ = core_client::ExportPhase::reading;
    std::optional<double> fraction_;
    std::optional<core_client::ExportSummary> summary_;
    QString failureText_;
    QString leftBehindFolder_;
    std::optional<core_client::ExportCancelToken> cancelToken_;
    std::shared_ptr<Progress> progress_;
    std::optional<ProgressReport> heldReport_;  // newer than what is shown, waiting for the next beat
    QTimer beatTimer_;                          // runs while the export runs
    int beat_ = 0;
    bool stoppingToQuit_ = false;
    Leaving leaving_ = Leaving::Quit;
    bool pastLastCancel_ = false;  // of the current run, from its reports
    bool cancelAsked_ = false;     // of the current run
    std::shared_ptr<BackupExports> backupExports_;
    bool waitsForOther_ = false;   // from the start until the core's first report
};

// The system's time zone as one of `knownZones` (the zones the core's export
// accepts): TZ, then /etc/timezone, then the link /etc/localtime, then what
// Qt says; "UTC" when none is one of them.
QString systemTimeZoneName(const QStringList& knownZones);

// The destination folder of the last export ("export.lastFolder"); empty
// when none was stored.
QString lastExportFolder(const UserDefaults& defaults);

}  // namespace qv
