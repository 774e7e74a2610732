/*
 * Keeps the sidebar's lists, the selection and the open sessions in step. A setter compares,
 * stores and signals; where the change can affect the selection it goes on to updateSelected,
 * which looks the selection up in the lists and makes the backup's session on demand. updatePages
 * then derives the pages from that result. Changes made of several steps hold a Batch, so that the
 * lookup waits for the end. A session closed on its own, or a window's export controller, is
 * released and deleted later, since views may still read it.
 */
#include "application/app_model.h"

#include <QQmlEngine>
#include <algorithm>

#include "application/window_pages.h"
#include "core_client/backups.h"
#include "device/device_backup_jobs.h"
#include "device/device_polling.h"
#include "device/pairing_controller.h"
#include "export/export_controller.h"
#include "desktop/app_folders.h"
#include "desktop/backup_staging.h"
#include "process/quit_guard.h"
#include "desktop/user_defaults.h"
#include "process/worker_pools.h"
#include "shared/formatting.h"
#include "shared/list_steps.h"

namespace qv {

using core_client::CoreError;
using core_client::LocalBackup;

// Holds back the selected backup and session until a compound change is
// complete, so that no half-done state (a session closed but its folder still
// listed) creates a session model.
class AppModel::Batch {
public:
    explicit Batch(AppModel& model) : model_(model) { ++model_.batchDepth_; }
    // Batches nest: finishBackupJob holds one and calls refreshBackups, which takes its own, so
    // the depth goes to 2 and back to 1 without a lookup, and only the step to 0 makes one.
    // Signals and updatePages are not held back.
    ~Batch() {
        if (--model_.batchDepth_ == 0) model_.updateSelected();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    AppModel& model_;
};

AppModel::AppModel(WorkerPools& pools, AppFolders& folders, UserDefaults& defaults, BackupOpener opener,
                   QObject* parent)
    : QObject(parent), pools_(pools), folders_(folders), defaults_(defaults) {
    sessionEnvironment_.pools = &pools_;
    // The work root is asked for when it is needed, not now. The folders object is held by
    // pointer, so it has to outlive the sessions.
    sessionEnvironment_.workRoot = [folders = &folders_] { return folders->workRoot(); };
    sessionEnvironment_.opener = opener ? std::move(opener) : coreBackupOpener(pools_);
    for (QObject* list : std::initializer_list<QObject*>{&devices_, &appBackups_, &finderBackups_, &openedBackups_})
        QQmlEngine::setObjectOwnership(list, QQmlEngine::CppOwnership);
    quitGuard_ = std::make_unique<QuitGuard>();
    QQmlEngine::setObjectOwnership(quitGuard_.get(), QQmlEngine::CppOwnership);
    backupExports_ = std::make_shared<BackupExports>();
    makeDeviceSide();
    for (auto changed : {&AppModel::devicesChanged, &AppModel::deviceErrorChanged, &AppModel::appBackupsChanged,
                         &AppModel::openedBackupsChanged, &AppModel::finderBackupsChanged,
                         &AppModel::finderAccessDeniedChanged})
        connect(this, changed, this, &AppModel::sidebarPlaceholdersChanged);
}

AppModel::~AppModel() = default;

// Backups

void AppModel::refreshBackups() {
    // The lists are replaced one after another; without the batch, a selected backup that moves
    // from one list to another would be looked up while it is in neither.
    Batch batch(*this);
    auto own = capture([&] { return core_client::scan_backups(folders_.backupRoot().toStdString()); });
    setAppBackups(own ? std::move(*own) : std::vector<LocalBackup>{});

    const auto systemRoot = capture([] { return core_client::system_backup_root(); });
    // Two checks: the call succeeded, and it named a folder. Otherwise the system list and its
    // denied flag stay as they were.
    if (systemRoot && *systemRoot) {
        systemBackupFolder_ = QString::fromStdString(**systemRoot);
        auto system = capture([&] { return core_client::scan_backups(**systemRoot); });
        if (system) {
            setFinderBackups(std::move(*system));
            setFinderAccessDenied(false);
        } else if (isCase(system.error(), CoreError::Case::PermissionDenied)) {
            // Without permission the list is unknown, which differs from the empty list that other
            // errors give below.
            setFinderBackups(std::nullopt);
            setFinderAccessDenied(true);
        } else {
            setFinderBackups(std::vector<LocalBackup>{});
        }
    }

    // A remembered path into a device backup's staging folder (remembered
    // before that was refused) is forgotten.
    QStringList remembered = defaults_.textList(openedKey);
    const auto staged = remembered.removeIf([&](const QString& path) { return insideBackupStaging(path); });
    if (staged > 0) defaults_.setTextList(openedKey, remembered);
    std::vector<LocalBackup> opened;
    for (const QString& path : remembered) {
        // A folder that cannot be described now is left out of the list but stays remembered, so
        // it is listed again once it can be read, for example when its drive is back.
        auto described = capture([&] { return core_client::describe_backup(path.toStdString()); });
        if (described) opened.push_back(std::move(*described));
    }
    setOpenedBackups(std::move(opened));
}

bool AppModel::insideBackupStaging(const QString& path) const {
    return backup_staging::contains(folders_.backupRoot().toStdString(), path.toStdString());
}

Outcome<Done> AppModel::addOpenedBackup(const QString& path) {
    // The folder a device backup is writing is no backup yet: what the
    // window would show of it vanishes when the backup ends.
    if (insideBackupStaging(path))
        return std::unexpected(Failure{CoreError(CoreError::Case::Other, stagingRefusal.toStdString())});
    auto described = capture([&] { return core_client::describe_backup(path.toStdString()); });
    if (!described) return std::unexpected(described.error());
    QStringList paths = defaults_.textList(openedKey);
    // The path as the core reports it is remembered, not the one passed in, so choosing a folder
    // twice adds one entry as long as the core reports the same path. The selection below uses
    // that path too, to match the listed row.
    const QString listed = QString::fromStdString(described->path);
    if (!paths.contains(listed)) paths.append(listed);
    defaults_.setTextList(openedKey, paths);
    refreshBackups();
    selectSoon(SourceID::backup(described->path));
    return Done{};
}

QString AppModel::openBackupFolder(const QUrl& folder, QObject* asker) {
    const auto added = addOpenedBackup(folder.isLocalFile() ? folder.toLocalFile() : folder.toString());
    if (added) return {};
    const QString message = userMessage(added.error());
    emit notABackup(message, asker);
    return message;
}

void AppModel::forgetOpenedBackup(const QString& path) {
    Batch batch(*this);
    QStringList paths = defaults_.textList(openedKey);
    // Compared as text, so the path has to be spelled as it was remembered, which is the spelling
    // of the listed row.
    paths.removeAll(path);
    defaults_.setTextList(openedKey, paths);
    closeSession(path.toStdString());
    refreshBackups();
}

std::optional<std::vector<LocalBackup>> AppModel::finderBackups() const {
    if (!finderBackupsKnown_) return std::nullopt;
    return finderBackups_.backups();
}

void AppModel::setAppBackups(std::vector<LocalBackup> backups) {
    if (backups == appBackups()) return;
    appBackups_.setBackups(std::move(backups));
    emit appBackupsChanged();
    updateSelected();
}

void AppModel::setFinderBackups(std::optional<std::vector<LocalBackup>> backups) {
    // The comparison includes whether the list is known: going from unknown to known but empty is
    // a change and is signalled, though the rows are the same.
    if (backups == finderBackups()) return;
    finderBackupsKnown_ = backups.has_value();
    finderBackups_.setBackups(backups.value_or(std::vector<LocalBackup>{}));
    emit finderBackupsChanged();
    updateSelected();
}

void AppModel::setFinderAccessDenied(bool denied) {
    if (denied == finderAccessDenied_) return;
    finderAccessDenied_ = denied;
    emit finderAccessDeniedChanged();
}

void AppModel::setOpenedBackups(std::vector<LocalBackup> backups) {
    if (backups == openedBackups()) return;
    openedBackups_.setBackups(std::move(backups));
    emit openedBackupsChanged();
    updateSelected();
}

std::optional<LocalBackup> AppModel::backup(const std::string& path) const {
    // A folder that stands in more than one list is answered from the first of them, in this
    // order. The result is a copy, so it stays valid when the lists are replaced.
    for (const auto* list : {&appBackups_, &finderBackups_, &openedBackups_}) {
        const auto& rows = list->backups();
        const auto found = std::ranges::find(rows, path, &LocalBackup::path);
        if (found != rows.end()) return *found;
    }
    return std::nullopt;
}

std::optional<LocalBackup> AppModel::latestAppBackup(const std::string& udid) const {
    const auto& rows = appBackups();
    // Takes the first row with this udid and compares no dates, so the answer is the latest backup
    // only while the list has the newest first.
    const auto found = std::ranges::find(rows, udid, &LocalBackup::udid);
    if (found == rows.end()) return std::nullopt;
    return *found;
}

// Sessions

SessionModel& AppModel::session(const LocalBackup& backup) {
    auto found = sessions_.find(backup.path);
    // Only the path decides: an existing session is returned even if the record passed in has
    // changed. A rewritten folder therefore needs its session closed first, as finishBackupJob
    // does.
    if (found != sessions_.end()) return *found->second;
    auto model = std::make_unique<SessionModel>(backup, sessionEnvironment_);
    QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
    auto& stored = *sessions_.emplace(backup.path, std::move(model)).first->second;
    // The detail page depends on the session's thread and on whether it is open, and both can
    // change without a new selection.
    connect(&stored, &SessionModel::stateChanged, this, &AppModel::updatePages);
    connect(&stored, &SessionModel::threadChanged, this, &AppModel::updatePages);
    emit sessionsChanged();
    return stored;
}

void AppModel::closeSession(const std::string& path) {
    // Declared first, so it ends after the session is gone. If the backup is still selected,
    // listed and not being written, the lookup then makes a fresh session for it.
    Batch batch(*this);
    auto found = sessions_.find(path);
    if (found != sessions_.end()) {
        found->second->close();
        // Taken out of the unique_ptr so that the erase does not destroy it; the deleteLater below
        // does that once control is back in the event loop.
        SessionModel* closed = found->second.release();
        sessions_.erase(found);
        if (selectedSession_ == closed) {
            selectedSession_ = nullptr;
            emit selectedChanged();
            updatePages();
        }
        // A view may still hold it for the rest of this turn.
        closed->deleteLater();
    }
    emit sessionsChanged();
}

void AppModel::setBackupOpener(BackupOpener opener) {
    sessionEnvironment_.opener = opener ? std::move(opener) : coreBackupOpener(pools_);
}

ExportController* AppModel::openWindowExports() {
    auto& exports = exports_.emplace_back(std::make_unique<ExportController>(pools_, defaults_));
    // QML receives this from an invokable method, and would otherwise take ownership of an object
    // without a parent.
    QQmlEngine::setObjectOwnership(exports.get(), QQmlEngine::CppOwnership);
    exports->guardQuit(*quitGuard_);
    exports->setBackupExports(backupExports_);
    return exports.get();
}

void AppModel::closeWindowExports(ExportController* exports) {
    // A controller already removed is not found and the call does nothing. This also covers
    // runningChanged arriving again before the deferred deletion.
    const auto found = std::ranges::find(exports_, exports, &std::unique_ptr<ExportController>::get);
    if (found == exports_.end()) return;
    if (exports->isRunning()) {
        // No window shows it any more; it ends as it would have, and goes then.
        connect(exports, &ExportController::runningChanged, this, [this, exports] {
            if (!exports->isRunning()) closeWindowExports(exports);
        });
        return;
    }
    // Released before the erase, because this may run inside the controller's own runningChanged
    // signal, where destroying the sender would be an error.
    found->release();
    exports_.erase(found);
    // The window that closes it may still be reading it.
    exports->deleteLater();
}

void AppModel::shutdown() {
    // Nothing here waits for the exports to stop.
    for (const auto& exports : exports_)
        if (ExportModel* running = exports->current(); running && running->isRunning()) running->cancel();
    if (selectedSession_) {
        selectedSession_ = nullptr;
        emit selectedChanged();
    }
    for (auto& [path, model] : sessions_) model->close();
    sessions_.clear();
    emit sessionsChanged();
}

// Selection

void AppModel::setSelection(std::optional<SourceID> selection) {
    if (selection == selection_) return;
    selection_ = std::move(selection);
    // Gives the value only to lists of the matching kind and nothing to the others, so selecting a
    // device clears the mark in the backup lists, and the other way round.
    const auto pick = [&](SourceID::Kind kind) -> std::optional<std::string> {
        if (selection_ && selection_->kind == kind) return selection_->value;
        return std::nullopt;
    };
    devices_.setSelectedUdid(pick(SourceID::Kind::device));
    for (auto* list : {&appBackups_, &finderBackups_, &openedBackups_}) list->setSelectedPath(pick(SourceID::Kind::backup));
    emit selectionChanged();
    updateSelected();
}

void AppModel::selectSoon(SourceID selection) {
    // The selection is moved into the callback, which may run after the caller's own copy is gone.
    onNextTurn(this, [this, selection = std::move(selection)] { setSelection(selection); });
}

void AppModel::selectDevice(const QString& udid) { setSelection(SourceID::device(udid.toStdString())); }

void AppModel::selectBackup(const QString& path) { setSelection(SourceID::backup(path.toStdString())); }

AppModel::SelectionKind AppModel::selectionKind() const {
    if (!selection_) return SelectionKind::None;
    return selection_->kind == SourceID::Kind::device ? SelectionKind::Device : SelectionKind::Backup;
}

QString AppModel::selectionValue() const {
    return selection_ ? QString::fromStdString(selection_->value) : QString();
}

std::vector<SourceID> AppModel::sidebarOrder() const {
    std::vector<SourceID> order;
    for (const auto& device : devices()) order.push_back(SourceID::device(device.udid));
    // Opened folders come before the system's backups here, unlike in the lookup of backup(). The
    // arrow keys follow this order, so it has to match the rows on screen.
    for (const auto* list : {&appBackups_, &openedBackups_, &finderBackups_})
        for (const auto& backup : list->backups()) order.push_back(SourceID::backup(backup.path));
    return order;
}

bool AppModel::moveSelection(int step) {
    const auto order = sidebarOrder();
    // Stays empty with no selection, and also when the selected row is no longer listed;
    // steppedRow then has no row to start from.
    std::optional<std::size_t> current;
    if (selection_) {
        const auto found = std::ranges::find(order, *selection_);
        if (found != order.end()) current = static_cast<std::size_t>(found - order.begin());
    }
    const auto next = steppedRow(order.size(), current, step);
    if (!next) return false;
    setSelection(order[*next]);
    return true;
}

sidebar::Placeholders AppModel::sidebarPlaceholders() const {
    return sidebar::placeholders({.devices = devices_.devices().size(),
                                  .deviceError = deviceErrorText(),
                                  .ownBackups = appBackups_.backups().size(),
                                  .openedBackups = openedBackups_.backups().size(),
                                  .systemBackups = finderBackups_.backups().size(),
                                  .systemAccessDenied = finderAccessDenied_});
}

bool AppModel::selectedDeviceFound() const { return selectedDeviceFound_; }

void AppModel::updateSelected() {
    if (batchDepth_ > 0) return;
    std::optional<LocalBackup> backupNow;
    SessionModel* sessionNow = nullptr;
    bool busyNow = false;
    bool deviceNow = false;
    if (selection_ && selection_->kind == SourceID::Kind::backup) {
        backupNow = backup(selection_->value);
        // A folder being written gets no session, since its files are changing. putBackupJob and
        // removeBackupJob come back here when a job starts or stops running.
        busyNow = backupNow && backupBeingWritten(backupNow->path);
        if (backupNow && !busyNow) sessionNow = &session(*backupNow);
    } else if (selection_) {
        deviceNow = std::ranges::find(devices(), selection_->value, &DeviceEntry::udid) != devices().end();
    }
    // The four values are stored together before the one signal, so a reader never sees a new
    // backup with the old session.
    if (backupNow != selectedBackup_ || sessionNow != selectedSession_ || busyNow != selectedBackupBusy_ ||
        deviceNow != selectedDeviceFound_) {
        selectedBackup_ = std::move(backupNow);
        selectedSession_ = sessionNow;
        selectedBackupBusy_ = busyNow;
        selectedDeviceFound_ = deviceNow;
        emit selectedChanged();
    }
    // Needed even when the four values are unchanged: going from no selection to a device that is
    // not listed leaves them empty or false, but the selection kind has changed.
    updatePages();
}

void AppModel::updatePages() {
    using namespace window_pages;
    const SelectionKind kind = selectionKind();
    const Selection selection{kind == SelectionKind::None     ? Selected::none
                              : kind == SelectionKind::Device ? Selected::device
                                                              : Selected::backup,
                              selectedDeviceFound_, selectedBackup_.has_value(), selectedBackupBusy_,
                              selectedSession_ != nullptr};
    const bool shown = kind == SelectionKind::Backup && selectedBackup_ && selectedSession_;
    // The session is read only when shown is true, which guarantees that the pointer is set.
    const ShownSession session{shown, shown && selectedSession_->thread() != nullptr,
                               shown && selectedSession_->stateKind() == SessionModel::State::Open};
    const ContentPage::Page content = window_pages::contentPage(selection);
    const DetailPage::Page detail = window_pages::detailPage(session);
    SessionModel* shownSession = content == ContentPage::Backup ? selectedSession_ : nullptr;
    // Relies on detailPage answering Thread only for a shown session, as the pointer is not
    // checked again.
    ThreadModel* thread = detail == DetailPage::Thread ? selectedSession_->thread() : nullptr;
    // The pointers are compared as well as the pages: moving from one open backup to another keeps
    // the page Backup but changes the session, and views must hear of it.
    if (content == contentPage_ && detail == detailPage_ && shownSession == shownSession_ && thread == shownThread_)
        return;
    contentPage_ = content;
    detailPage_ = detail;
    shownSession_ = shownSession;
    shownThread_ = thread;
    emit pagesChanged();
}

// Devices

void AppModel::setDevices(std::vector<DeviceEntry> devices) {
    if (devices == this->devices()) return;
    devices_.setDevices(std::move(devices));
    emit devicesChanged();
    updateSelected();
}

void AppModel::setDeviceError(std::optional<QString> error) {
    if (error == deviceError_) return;
    deviceError_ = std::move(error);
    emit deviceErrorChanged();
}

void AppModel::putBackupJob(const std::string& udid, BackupJobState state) {
    const auto previous = backupJobs_.find(udid);
    const bool wasRunning = previous != backupJobs_.end() && std::holds_alternative<BackupJobRunning>(previous->second);
    const bool isRunning = std::holds_alternative<BackupJobRunning>(state);
    backupJobs_[udid] = std::move(state);
    publishRunningJobs();
    emit backupJobsChanged();
    // Progress of a running job replaces its state often but cannot change whether the folder is
    // busy, so the lookup is made only when running starts or ends.
    if (wasRunning != isRunning) updateSelected();
}

void AppModel::removeBackupJob(const std::string& udid) {
    const auto previous = backupJobs_.find(udid);
    const bool wasRunning = previous != backupJobs_.end() && std::holds_alternative<BackupJobRunning>(previous->second);
    backupJobs_.erase(udid);
    publishRunningJobs();
    emit backupJobsChanged();
    if (wasRunning) updateSelected();
}

void AppModel::publishRunningJobs() {
    // Rebuilt from the whole job map, so a job that has ended or been removed drops out of the
    // device rows.
    std::map<std::string, BackupJobRunning> running;
    for (const auto& [key, job] : backupJobs_)
        if (const auto* r = std::get_if<BackupJobRunning>(&job)) running.emplace(key, *r);
    devices_.setRunningJobs(std::move(running));
}

void AppModel::finishBackupJob(const std::string& udid, const std::string& folder) {
    // Without it, removing the job would look the selection up while the old listing is still in
    // place, and make a session from the old record. The lookup now comes after the refresh.
    Batch batch(*this);
    closeSessionsOf(folder);
    removeBackupJob(udid);
    refreshBackups();
}

}  // namespace qv
