/*
 * Holds the options of the export sheet and carries out the export. Setters change values_, keep
 * some choices in the user's defaults and announce what changed. exportTo() starts run(), which
 * hands copies of all it needs to a worker. Reports come back through Progress, the one object
 * both threads touch, and applyProgress() shows them or holds them for the next beat. finish()
 * then leads to Finished, to Failed, or after a cancel back to Editing.
 */
#include "export/export_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "core_client/time_zones.h"
#include "export/export_previewer.h"
#include "export/unfinished_exports.h"
#include "shared/formatting.h"

namespace qv {

namespace {

// A choice saved under one of these keys is found again only by the same key, so renaming one
// loses what users have set.
const QString kNumberingKey = QStringLiteral("export.numbering");
const QString kAffidavitKey = QStringLiteral("export.affidavitOf");
const QString kPrefixKey = QStringLiteral("export.batesPrefix");
const QString kDigitsKey = QStringLiteral("export.batesDigits");
const QString kMatterKey = QStringLiteral("export.matter");
const QString kPreparedByKey = QStringLiteral("export.preparedBy");
const QString kPageSizeKey = QStringLiteral("export.pageSize");
const QString kLastFolderKey = QStringLiteral("export.lastFolder");

// A whole number from QML, whose numbers are doubles: truncated and kept
// within the range doubles hold exactly (a NaN is 0).
qint64 wholeNumber(double value) {
    // Beyond this, doubles skip whole numbers. The clamp also keeps infinities and huge values
    // from the cast, where they would be undefined: 7.9 gives 7, -7.9 gives -7 and 1e300 gives
    // 2^53.
    constexpr double exact = 9007199254740992.0;  // 2^53
    if (std::isnan(value)) return 0;
    return static_cast<qint64>(std::clamp(std::trunc(value), -exact, exact));
}

// Hidden entries must be listed: the folder of an unfinished export is hidden, and finish() would
// otherwise take one left by an earlier export for its own.
QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

}  // namespace

// The returned function does its work on the calling thread and comes back when the export has
// ended, so run() calls it on a worker.
ConversationExporter coreConversationExporter() {
    return [](const BackupSessionHandle& session, const core_client::ExportOptions& options,
              const std::string& destination, std::shared_ptr<core_client::ImagePreviewer> previewer,
              std::shared_ptr<core_client::ExportObserver> observer, const core_client::ExportCancelToken& cancel) {
        return capture([&] {
            return session->export_conversation(options, destination, std::move(previewer), std::move(observer), cancel);
        });
    };
}

// The core's progress reports for one run, as they wait for the main thread:
// the newest report of each phase reported since the main thread last took
// them, so that a phase the main thread did not see in time is still shown.
// At most one task to take them is queued on the main thread at a time.
struct ExportModel::Progress final : core_client::ExportObserver, std::enable_shared_from_this<Progress> {
    explicit Progress(ExportModel* model) : model(model) {}

    // Runs on the exporting thread. A report replaces the newest waiting one if phase and cancel
    // state are the same, and is added otherwise: 1 of 10, 2 of 10, then 0 of 5 in the next phase
    // leaves two reports, 2 of 10 and 0 of 5.
    void on_progress(core_client::ExportPhase phase, std::uint64_t done, std::uint64_t total) override {
        bool post = false;
        {
            std::lock_guard lock(mutex);
            lastCancelCheck.report(phase, done, total);
            const ProgressReport report{phase, done, total, lastCancelCheck.passed()};
            if (!waiting.empty() && waiting.back().phase == phase &&
                waiting.back().pastLastCancel == report.pastLastCancel)
                waiting.back() = report;
            else
                waiting.push_back(report);
            // True only for the first report since take(); later ones are picked up by the task
            // already queued.
            post = !pending;
            pending = true;
        }
        if (!post) return;
        if (auto* app = QCoreApplication::instance()) {
            // Posted to the application, not to the model, because the main thread may destroy the
            // model at this very moment. Whether it still exists is tested inside the task, on the
            // main thread, where it cannot vanish in between. The comparison with progress_ drops
            // a task left over from an earlier run.
            QMetaObject::invokeMethod(app, [model = model, self = weak_from_this()] {
                if (auto progress = self.lock(); progress && model && model->progress_ == progress) model->applyProgress();
            }, Qt::QueuedConnection);
        }
    }

    std::vector<ProgressReport> take() {
        std::lock_guard lock(mutex);
        // Cleared under the same lock that empties the list. A report that comes later then queues
        // a new task; with two separate locks one could be left waiting with no task to take it.
        pending = false;
        return std::exchange(waiting, {});
    }

    QPointer<ExportModel> model;
    std::mutex mutex;
    std::vector<ProgressReport> waiting;
    export_progress::LastCancelCheck lastCancelCheck;
    bool pending = false;
};

ExportModel::ExportModel(BackupSessionHandle session, core_client::Conversation conversation, WorkerPools& pools,
                         UserDefaults& defaults, ConversationExporter exporter, QObject* parent)
    : QObject(parent),
      session_(std::move(session)),
      conversation_(std::move(conversation)),
      pools_(pools),
      defaults_(defaults),
      exporter_(std::move(exporter)) {
    values_.conversationId = conversation_.id;
    // A saved mode that is missing or not recognised counts as Bates.
    values_.numberingMode =
        numberingFromText(defaults_.text(kNumberingKey).value_or(QString())).value_or(NumberingMode::Bates);
    values_.affidavitOf = defaults_.text(kAffidavitKey).value_or(QString());
    values_.batesPrefix = defaults_.text(kPrefixKey).value_or(QString());
    // The file may have been edited by hand: a count the export cannot
    // write is taken as the nearest it can.
    values_.batesDigits = exportedBatesDigits(defaults_.integer(kDigitsKey, 6));
    values_.matter = defaults_.text(kMatterKey).value_or(QString());
    values_.preparedBy = defaults_.text(kPreparedByKey).value_or(QString());
    values_.pageSize = paperSizeFromText(defaults_.text(kPageSizeKey));
    for (const std::string& zone : core_client::time_zones()) zoneIDs_.append(QString::fromStdString(zone));
    // Needs zoneIDs_ filled, as only a zone from that list is accepted.
    values_.timeZoneID = systemTimeZoneName(zoneIDs_);
    values_.throughDate = defaultThroughDate(conversation_.lastMessageMs);
    // Derived from the through date, so it has to be set after it.
    values_.fromDate = defaultFromDate(values_.throughDate);
    fromText_ = dateText(values_.fromDate);
    throughText_ = dateText(values_.throughDate);
    // What Return does depends on the state and on whether the options can be exported, so either
    // signal may change it.
    connect(this, &ExportModel::stateChanged, this, &ExportModel::returnActionChanged);
    connect(this, &ExportModel::derivedChanged, this, &ExportModel::returnActionChanged);
    beatTimer_.setInterval(beatInterval);
    connect(&beatTimer_, &QTimer::timeout, this, &ExportModel::onBeat);
}

ExportModel::~ExportModel() {
    // A run still going (the window is closing) is asked to stop; its outcome
    // finds no model and is dropped.
    if (cancelToken_) cancelToken_->cancel();
    // finish() will not run for a destroyed model, so its entry is taken out here. Left in, it
    // would make later exports of this backup seem to wait for one that is gone.
    if (backupExports_) backupExports_->end(this);
}

// Does nothing for an equal value, which also stops a QML binding that writes back what it has
// just read. The field is set before either signal, and derivedChanged follows for what is
// computed from the options, such as the numbering preview.
template <typename T>
void ExportModel::assign(T& field, T value, void (ExportModel::*changed)()) {
    if (field == value) return;
    field = std::move(value);
    emit(this->*changed)();
    emit derivedChanged();
}

// QML can pass a number that is no enumerator; such a value is ignored, here as in the other enum
// setters.
void ExportModel::setPeriod(ExportPeriod::Period period) {
    if (isPeriod(period)) assign(values_.period, period, &ExportModel::periodChanged);
}
// Dates go through the text setters, so that the text in the field and the date in values_ agree.
void ExportModel::setFromDate(QDate date) { setFromText(dateText(date)); }
void ExportModel::setThroughDate(QDate date) { setThroughText(dateText(date)); }

// Text that names no day is kept and announced, but values_ stays on the last day that could be
// read. rangeWarning() judges the text itself, so that old day is not exported unnoticed.
void ExportModel::setFromText(const QString& text) {
    if (text == fromText_) return;
    fromText_ = text;
    if (const auto date = dateFromText(text)) values_.fromDate = *date;
    emit fromDateChanged();
    emit derivedChanged();
}

void ExportModel::setThroughText(const QString& text) {
    if (text == throughText_) return;
    throughText_ = text;
    if (const auto date = dateFromText(text)) values_.throughDate = *date;
    emit throughDateChanged();
    emit derivedChanged();
}
void ExportModel::setNumberingMode(NumberingMode::Mode mode) {
    if (!isNumberingMode(mode)) return;
    assign(values_.numberingMode, mode, &ExportModel::numberingModeChanged);
    // Stands outside assign(), so a choice is saved even if it equals the value already in use,
    // for example a default that was never saved.
    defaults_.setText(kNumberingKey, numberingText(mode));
}
void ExportModel::setPageStart(qint64 value) { assign(values_.pageStart, value, &ExportModel::pageStartChanged); }
void ExportModel::setPageStartNumber(double value) { setPageStart(wholeNumber(value)); }
void ExportModel::setBatesStartNumber(double value) { setBatesStart(wholeNumber(value)); }
void ExportModel::setBatesDigitsNumber(double value) { setBatesDigits(wholeNumber(value)); }
void ExportModel::setExhibitEnabled(bool value) {
    assign(values_.exhibitEnabled, value, &ExportModel::exhibitEnabledChanged);
}
void ExportModel::setExhibitLabel(const QString& text) {
    assign(values_.exhibitLabel, text, &ExportModel::exhibitLabelChanged);
}
void ExportModel::setAffidavitOf(const QString& text) {
    assign(values_.affidavitOf, text, &ExportModel::affidavitOfChanged);
    defaults_.setText(kAffidavitKey, text);
}
void ExportModel::setBatesPrefix(const QString& text) {
    assign(values_.batesPrefix, text, &ExportModel::batesPrefixChanged);
    defaults_.setText(kPrefixKey, text);
}
void ExportModel::setBatesStart(qint64 value) { assign(values_.batesStart, value, &ExportModel::batesStartChanged); }
void ExportModel::setBatesDigits(qint64 value) {
    assign(values_.batesDigits, value, &ExportModel::batesDigitsChanged);
    defaults_.setInteger(kDigitsKey, value);
}
void ExportModel::setMatter(const QString& text) {
    assign(values_.matter, text, &ExportModel::matterChanged);
    defaults_.setText(kMatterKey, text);
}
void ExportModel::setPreparedBy(const QString& text) {
    assign(values_.preparedBy, text, &ExportModel::preparedByChanged);
    defaults_.setText(kPreparedByKey, text);
}
void ExportModel::setPageSize(PaperSize::Size size) {
    if (!isPaperSize(size)) return;
    assign(values_.pageSize, size, &ExportModel::pageSizeChanged);
    defaults_.setText(kPageSizeKey, paperSizeText(size));
}
void ExportModel::setTimeZoneID(const QString& text) {
    assign(values_.timeZoneID, text, &ExportModel::timeZoneIDChanged);
}
void ExportModel::setCopyAttachments(bool value) {
    assign(values_.copyAttachments, value, &ExportModel::copyAttachmentsChanged);
}

QString ExportModel::numberingPreview() const { return qv::numberingPreview(values_); }
QString ExportModel::exhibitDesignation() const { return qv::exhibitDesignation(values_.exhibitLabel); }
QString ExportModel::exhibitDeponent() const { return qv::exhibitDeponent(values_.affidavitOf); }
// With the exhibit enabled, exactly one of this and exhibitLabelMissing() is true; with it
// disabled, neither is.
bool ExportModel::exhibitStampShown() const { return values_.exhibitEnabled && !exhibitDesignation().isEmpty(); }
bool ExportModel::exhibitLabelMissing() const { return values_.exhibitEnabled && exhibitDesignation().isEmpty(); }
QString ExportModel::stampLine() const { return exhibitStamp(exhibitDesignation(), exhibitDeponent()).line; }
QString ExportModel::stampJurat() const { return exhibitStamp(exhibitDesignation(), exhibitDeponent()).jurat; }
QString ExportModel::stampCaption() const { return exhibitStamp(exhibitDesignation(), exhibitDeponent()).caption; }
bool ExportModel::rangeIsValid() const { return qv::rangeIsValid(values_); }

// The dates matter only for a range. Unreadable text is reported before the order is checked,
// because values_ then still holds an earlier day and the comparison would be about a date the
// user no longer sees.
QString ExportModel::rangeWarning() const {
    if (values_.period != ExportPeriod::Range) return {};
    for (const QString& problem : {dateProblem(QStringLiteral("From"), fromText_), dateProblem(QStringLiteral("Through"), throughText_)})
        if (!problem.isEmpty()) return problem;
    if (!rangeIsValid()) return QStringLiteral("\u201CFrom\u201D must be on or before \u201CThrough\u201D.");
    return {};
}

// A date field's text that names no day must not leave the export on the
// day it named before.
bool ExportModel::canExport() const { return qv::canExport(values_) && rangeWarning().isEmpty(); }
core_client::ExportOptions ExportModel::makeOptions() const { return qv::makeOptions(values_); }

QString ExportModel::conversationTitle() const { return QString::fromStdString(conversation_.title); }

QString ExportModel::headerSubtitle() const {
    return conversationTitle() + QStringLiteral(" \u00B7 ") + Format::messageTotal(conversation_.messageCount);
}

// setTimeZoneID() takes any text, so a zone that is not in the list is put in front; a picker can
// then still show the current choice.
QStringList ExportModel::timeZoneIDs() const {
    QStringList ids = zoneIDs_;
    if (!ids.contains(values_.timeZoneID)) ids.prepend(values_.timeZoneID);
    return ids;
}

QString ExportModel::lastFolder() const { return lastExportFolder(defaults_); }

QString lastExportFolder(const UserDefaults& defaults) { return defaults.text(kLastFolderKey).value_or(QString()); }

finished_facts::Facts ExportModel::finishedFacts() const {
    return summary_ ? finished_facts::facts(*summary_) : finished_facts::Facts{};
}

export_progress::Shown ExportModel::progressShown() const {
    return export_progress::shown(
        phase(), fraction_,
        {stoppingToQuit_, leaving_ == Leaving::CloseWindow, pastLastCancel_, cancelAsked_, waitsForOther_});
}

void ExportModel::exportTo(const QString& folder) {
    // The check for a running export comes before the folder is saved, so a refused call leaves
    // the last folder as it was.
    if (folder.isEmpty() || isRunning()) return;
    defaults_.setText(kLastFolderKey, folder);
    emit lastFolderChanged();
    run(folder);
}

void ExportModel::run(const QString& destination) {
    if (isRunning()) return;
    // Taken once at the start: edits made while the export runs do not change it.
    const core_client::ExportOptions options = makeOptions();
    // A new token for each run, so that an earlier cancel does not stop this one.
    cancelToken_.emplace();
    state_ = State::Running;
    phase_ = core_client::ExportPhase::reading;
    fraction_.reset();
    pastLastCancel_ = false;
    cancelAsked_ = false;
    // True until the first report is shown, if another export holds the same backup.
    waitsForOther_ = backupExports_ && backupExports_->start(session_.get(), this);
    heldReport_.reset();
    summary_.reset();
    failureText_.clear();
    leftBehindFolder_.clear();
    // Emitted after all fields are reset, so that the sheet does not show the failure or progress
    // of the run before.
    emit stateChanged();
    beatTimer_.start();

    auto progress = std::make_shared<Progress>(this);
    // Set before the job starts, because a queued report is dropped unless its Progress is the
    // current one.
    progress_ = progress;
    // Must be read before the job can write anything: finish() knows this export's leftover folder
    // by its absence from this list.
    const QStringList entriesBefore = folderEntries(destination);
    // The job captures copies and not the model, so it can outlive it. Its session handle keeps
    // the backup's session alive, and the copied token is how cancel() reaches the worker.
    pools_.run(
        WorkKind::userInitiated, this,
        [exporter = exporter_, session = session_, options, destination = QFile::encodeName(destination).toStdString(),
         observer = std::shared_ptr<core_client::ExportObserver>(progress), token = *cancelToken_,
         gate = pools_.largeDecodeGate()] {
            return exporter(session, options, destination, std::make_shared<ExportPreviewer>(gate), observer, token);
        },
        [this, entriesBefore, destination](Outcome<core_client::ExportSummary> outcome) {
            finish(std::move(outcome), entriesBefore, destination);
        });
}

void ExportModel::setBeatInterval(std::chrono::milliseconds interval) { beatTimer_.setInterval(interval); }

// A new phase is shown at once, and so is the export's passing its last
// cancel point (what quitting does changes); within a phase the newest report
// waits for the next beat.
void ExportModel::applyProgress() {
    if (state_ != State::Running || !progress_) return;
    // Reports are gone through oldest first. With 5 of 10 in the current phase followed by 0 of 3
    // in the next, the first is held, then the second is shown at once and takes its place.
    for (const ProgressReport& report : progress_->take()) {
        if (report.phase != phase_ || (report.pastLastCancel && !pastLastCancel_))
            publishProgress(report);
        else
            heldReport_ = report;
    }
}

void ExportModel::onBeat() {
    if (heldReport_) publishProgress(*heldReport_);
    // Counts on even when no report has come, so that whatever follows the beat keeps moving
    // during a long silent step.
    ++beat_;
    emit beatChanged();
}

void ExportModel::publishProgress(const ProgressReport& report) {
    heldReport_.reset();
    // The core reports only once it has taken the backup's session up.
    waitsForOther_ = false;
    phase_ = report.phase;
    // Stays true for the rest of the run, even if a later report says otherwise.
    pastLastCancel_ = pastLastCancel_ || report.pastLastCancel;
    // A total of 0 means the extent is unknown: no fraction is shown, and the division is avoided.
    // 3 of 4 gives 0.75.
    if (report.total == 0)
        fraction_.reset();
    else
        fraction_ = static_cast<double>(report.done) / static_cast<double>(report.total);
    emit stateChanged();
}

void ExportModel::finish(Outcome<core_client::ExportSummary> outcome, const QStringList& entriesBefore,
                         const QString& destination) {
    // From here on cancel() finds no token and does nothing.
    cancelToken_.reset();
    waitsForOther_ = false;
    if (backupExports_) backupExports_->end(this);
    // The last reports are shown, unpaced, before the outcome.
    applyProgress();
    if (heldReport_) publishProgress(*heldReport_);
    beatTimer_.stop();
    // Only after the last reports are applied, as applyProgress() needs both this and the Running
    // state. Tasks still queued no longer match and are dropped.
    progress_.reset();
    if (!outcome) {
        // A cancel is not a failure: the sheet returns to its options without an error text.
        if (isCase(outcome.error(), core_client::CoreError::Case::Cancelled)) {
            state_ = State::Editing;
        } else {
            failureText_ = userMessage(outcome.error());
            // Only the hidden folder that this export wrote its package in;
            // anything else that appeared meanwhile is not ours.
            for (const QString& path : unfinishedExports(destination)) {
                // entriesBefore holds bare names while the candidates are paths, hence fileName().
                if (!entriesBefore.contains(QFileInfo(path).fileName())) {
                    leftBehindFolder_ = path;
                    break;
                }
            }
            state_ = State::Failed;
        }
        emit stateChanged();
        return;
    }
    // Read before the outcome is moved into summary_. The start of the numbering in use is then
    // advanced by these pages, through the setter so that the field shows it and the next export
    // carries on from there.
    const std::uint32_t pages = outcome->pages;
    if (values_.numberingMode == NumberingMode::Bates)
        setBatesStart(advancedStart(values_.batesStart, pages));
    else if (values_.numberingMode == NumberingMode::Pages)
        setPageStart(advancedStart(values_.pageStart, pages));
    summary_ = std::move(*outcome);
    // It passed every cancel check, whatever reports were still on their way.
    pastLastCancel_ = true;
    // Set after summary_, so that the finished face has its facts when stateChanged arrives.
    state_ = State::Finished;
    emit stateChanged();
}

// Only asks: the state stays Running until finish() has the outcome, which may still be a success.
// A repeated call emits nothing, and without a run the call is ignored.
void ExportModel::cancel() {
    if (!cancelToken_) return;
    cancelToken_->cancel();
    if (!std::exchange(cancelAsked_, true)) emit stateChanged();
}

// The first call decides what is being left; later ones only repeat the cancel. The flag is not
// cleared when the run ends.
void ExportModel::stopToQuit(Leaving leaving) {
    cancel();
    if (std::exchange(stoppingToQuit_, true)) return;
    leaving_ = leaving;
    emit stateChanged();
}

ExportModel::Face ExportModel::faceOf(State state, bool stoppingToQuit) {
    // Comes before the state, because a cancelled run goes back to Editing and the options would
    // otherwise appear just before the window closes.
    if (stoppingToQuit) return Face::RunningFace;
    switch (state) {
    case State::Editing: return Face::OptionsFace;
    case State::Running: return Face::RunningFace;
    case State::Finished: return Face::FinishedFace;
    case State::Failed: return Face::FailedFace;
    }
    // Reached only by a value outside the enum. The switch has no default, so that a compiler can
    // warn when a new state is not handled.
    return Face::OptionsFace;
}

ExportModel::ReturnAction ExportModel::returnActionOn(Face face, bool canExport) {
    switch (face) {
    case Face::OptionsFace: return canExport ? ReturnAction::ReturnChoosesFolder : ReturnAction::ReturnDoesNothing;
    case Face::RunningFace: return ReturnAction::ReturnDoesNothing;
    case Face::FinishedFace: return ReturnAction::ReturnDismisses;
    case Face::FailedFace: return ReturnAction::ReturnGoesBack;
    }
    return ReturnAction::ReturnDoesNothing;
}

void ExportModel::backToOptions() {
    // Only a failure is left this way. The options are still in values_, so the user can change
    // them and try again.
    if (state_ != State::Failed) return;
    state_ = State::Editing;
    failureText_.clear();
    leftBehindFolder_.clear();
    emit stateChanged();
}

namespace {

const QString kZoneDatabase = QStringLiteral("/usr/share/zoneinfo/");

QString zoneFromLink(const QString& linkTarget) {
    const qsizetype at = linkTarget.indexOf(QStringLiteral("zoneinfo/"));
    // 9 is the length of "zoneinfo/". For /usr/share/zoneinfo/Europe/Paris the match is at 11, so
    // the name starts at 20: Europe/Paris. Searching for the folder name alone also covers
    // databases kept elsewhere.
    return at < 0 ? QString() : linkTarget.mid(at + 9);
}

}  // namespace

// Asks the sources in a fixed order, TZ first and Qt last, and takes the first name that
// knownZones contains. A TZ that is a rule and not a name, such as EST5EDT4, is passed over unless
// listed. If none fits, the answer is UTC.
QString systemTimeZoneName(const QStringList& knownZones) {
    QString fromEnvironment = qEnvironmentVariable("TZ");
    // The colon has to go first, or the path after it would not be recognised:
    // ":/usr/share/zoneinfo/Europe/Paris" becomes Europe/Paris in two steps.
    if (fromEnvironment.startsWith(u':')) fromEnvironment.remove(0, 1);
    if (fromEnvironment.startsWith(kZoneDatabase)) fromEnvironment = fromEnvironment.mid(kZoneDatabase.size());
    QFile etcTimezone(QStringLiteral("/etc/timezone"));
    QString fromEtc;
    // Reads one line of bounded length; trimming removes its line break, which would keep the name
    // from matching.
    if (etcTimezone.open(QIODevice::ReadOnly)) fromEtc = QString::fromUtf8(etcTimezone.readLine(256)).trimmed();
    const QString fromLink = zoneFromLink(QFileInfo(QStringLiteral("/etc/localtime")).symLinkTarget());
    const QString fromQt = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    for (const QString& candidate : {fromEnvironment, fromEtc, fromLink, fromQt}) {
        if (!candidate.isEmpty() && knownZones.contains(candidate)) return candidate;
    }
    return QStringLiteral("UTC");
}

}  // namespace qv
