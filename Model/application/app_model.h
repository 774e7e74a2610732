// The application's one model, shown by every window: the attached devices,
// the three lists of backups the sidebar shows (the program's own, the
// system's backup folder, the folders the user opened), the sidebar's
// selection, one session model per backup folder, the device backup jobs,
// and each window's export.
//
// Main thread only. Construction touches nothing; the window's start task
// lists the backups and starts device polling. The backup listings are synchronous calls of the core
// that only read Manifest.plist files. A write that changes nothing notifies
// nobody, so a refresh that finds the same lists redraws nothing.
//
// For QML: the lists are item models with roles (isSelected among them), and
// the selected backup and its session are properties kept up to date here,
// so that no binding calls a method that creates a session model.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <QtQml/qqmlregistration.h>

#include "application/list_models.h"
#include "application/session_model.h"
#include "application/sidebar_text.h"
#include "application/window_pages.h"
#include "device/device_calls.h"
#include "device/device_host.h"
#include "shared/app_records.h"
#include "shared/outcome.h"

namespace qv {

class AppFolders;
struct DeviceFacts;
class DeviceBackupJobs;
class BackupExports;
class ExportController;
class QuitGuard;
class DevicePolling;
class PairingController;
class UserDefaults;
class WorkerPools;

class AppModel : public QObject, public DeviceHost {
    Q_OBJECT
    Q_MOC_INCLUDE("device/device_backup_jobs.h")
    Q_MOC_INCLUDE("device/pairing_controller.h")
    Q_MOC_INCLUDE("export/export_controller.h")
    Q_MOC_INCLUDE("process/quit_guard.h")
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_MOC_INCLUDE("device/device_backup_jobs.h")
    Q_MOC_INCLUDE("device/pairing_controller.h")
    Q_MOC_INCLUDE("export/export_controller.h")
    Q_MOC_INCLUDE("process/quit_guard.h")
    Q_PROPERTY(qv::DeviceListModel* devices READ devicesModel CONSTANT)
    Q_PROPERTY(qv::BackupListModel* appBackups READ appBackupsModel CONSTANT)
    Q_PROPERTY(qv::BackupListModel* openedBackups READ openedBackupsModel CONSTANT)
    Q_PROPERTY(qv::BackupListModel* finderBackups READ finderBackupsModel CONSTANT)
    Q_PROPERTY(QString systemBackupFolder READ systemBackupFolder NOTIFY finderAccessDeniedChanged)
    // The sidebar's empty rows and whether it lists the system's backups.
    Q_PROPERTY(bool noDeviceShown READ noDeviceShown NOTIFY sidebarPlaceholdersChanged)
    Q_PROPERTY(QString noDeviceTitle READ noDeviceTitle NOTIFY sidebarPlaceholdersChanged)
    Q_PROPERTY(bool noBackupShown READ noBackupShown NOTIFY sidebarPlaceholdersChanged)
    Q_PROPERTY(bool systemBackupsListed READ systemBackupsListed NOTIFY sidebarPlaceholdersChanged)
    Q_PROPERTY(bool noSystemBackupShown READ noSystemBackupShown NOTIFY sidebarPlaceholdersChanged)
    Q_PROPERTY(SelectionKind selectionKind READ selectionKind NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionValue READ selectionValue NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedBackupFound READ selectedBackupFound NOTIFY selectedChanged)
    Q_PROPERTY(qv::SessionModel* selectedSession READ selectedSession NOTIFY selectedChanged)
    // The pages the middle and right columns show (window_pages.h).
    Q_PROPERTY(qv::ContentPage::Page contentPage READ contentPage NOTIFY pagesChanged)
    Q_PROPERTY(qv::DetailPage::Page detailPage READ detailPage NOTIFY pagesChanged)
    // What the pages show, changed with them: the session while the middle
    // column's page is Backup, the thread while the right one's is Thread;
    // else null.
    Q_PROPERTY(qv::SessionModel* shownSession READ shownSession NOTIFY pagesChanged)
    Q_PROPERTY(qv::ThreadModel* shownThread READ shownThread NOTIFY pagesChanged)
    Q_PROPERTY(qv::DeviceBackupJobs* deviceJobs READ deviceJobs CONSTANT)
    Q_PROPERTY(qv::PairingController* pairing READ pairing CONSTANT)
    Q_PROPERTY(qv::QuitGuard* quitGuard READ quitGuard CONSTANT)

public:
    enum class SelectionKind { None, Device, Backup };
    Q_ENUM(SelectionKind)

    static inline const QString openedKey = QStringLiteral("openedBackupPaths");
    // Why a folder inside a device backup's staging folder is not opened.
    static inline const QString stagingRefusal =
        QStringLiteral("An iPhone backup is being written into this folder. Open the iPhone's backup in the "
                       "sidebar once it has finished.");

    AppModel(WorkerPools& pools, AppFolders& folders, UserDefaults& defaults, BackupOpener opener = {},
             QObject* parent = nullptr);
    ~AppModel() override;

    // Backups
    Q_INVOKABLE void refreshBackups();
    // Describes, remembers, lists and (on the next turn) selects a folder;
    // the core's error when it is not a backup, and then nothing changes. A
    // folder inside a device backup's staging folder, however it is reached,
    // is refused with `stagingRefusal` and never remembered; one remembered
    // earlier is forgotten at the next listing.
    Outcome<Done> addOpenedBackup(const QString& path);
    // For the Open command: the empty text on success, else the error's user
    // text, which `notABackup` hands the alert of `asker` (the window's Open
    // dialog that chose the folder) as well.
    Q_INVOKABLE QString openBackupFolder(const QUrl& folder, QObject* asker = nullptr);
    Q_INVOKABLE void forgetOpenedBackup(const QString& path);

    const std::vector<core_client::LocalBackup>& appBackups() const { return appBackups_.backups(); }
    std::optional<std::vector<core_client::LocalBackup>> finderBackups() const;
    bool finderAccessDenied() const { return finderAccessDenied_; }
    QString systemBackupFolder() const { return systemBackupFolder_; }
    const std::vector<core_client::LocalBackup>& openedBackups() const { return openedBackups_.backups(); }

    std::optional<core_client::LocalBackup> backup(const std::string& path) const;
    std::optional<core_client::LocalBackup> latestAppBackup(const std::string& udid) const;

    // Sessions
    SessionModel& session(const core_client::LocalBackup& backup);
    void closeSession(const std::string& path);
    std::size_t sessionCount() const { return sessions_.size(); }
    // Before the process ends: running exports asked to stop, every session
    // closed and let go.
    void shutdown();
    // How session models made from now on open their backup (scenes script it).
    void setBackupOpener(BackupOpener opener);
    // Where the attachments of the threads of session models made from now
    // on open: the window's platform services, which outlive this model.
    void setPlatform(PlatformServices& platform) { sessionEnvironment_.platform = &platform; }

    // Selection
    const std::optional<SourceID>& selection() const { return selection_; }
    void setSelection(std::optional<SourceID> selection);
    void selectSoon(SourceID selection) override;
    Q_INVOKABLE void selectDevice(const QString& udid);
    Q_INVOKABLE void selectBackup(const QString& path);
    Q_INVOKABLE void clearSelection() { setSelection(std::nullopt); }
    SelectionKind selectionKind() const;
    QString selectionValue() const;
    // The sidebar's rows from top to bottom, and the arrow keys' move over
    // them: true when the key press was used.
    std::vector<SourceID> sidebarOrder() const;
    Q_INVOKABLE bool moveSelection(int step);
    bool noDeviceShown() const { return sidebarPlaceholders().noDevice; }
    QString noDeviceTitle() const { return sidebarPlaceholders().noDeviceTitle; }
    bool noBackupShown() const { return sidebarPlaceholders().noBackup; }
    bool systemBackupsListed() const { return sidebarPlaceholders().systemListed; }
    bool noSystemBackupShown() const { return sidebarPlaceholders().noSystemBackup; }

    bool selectedBackupFound() const { return selectedBackup_.has_value(); }
    // The selected backup is being written by a device backup: it has no
    // session until the backup has ended.
    bool selectedBackupBusy() const { return selectedBackupBusy_; }
    SessionModel* selectedSession() const { return selectedSession_; }
    bool selectedDeviceFound() const;
    ContentPage::Page contentPage() const { return contentPage_; }
    DetailPage::Page detailPage() const { return detailPage_; }
    SessionModel* shownSession() const { return shownSession_; }
    ThreadModel* shownThread() const { return shownThread_; }

    // Devices (filled by device polling)
    const std::vector<DeviceEntry>& devices() const override { return devices_.devices(); }
    void setDevices(std::vector<DeviceEntry> devices) override;
    const std::optional<QString>& deviceError() const { return deviceError_; }
    QString deviceErrorText() const { return deviceError_.value_or(QString()); }
    void setDeviceError(std::optional<QString> error) override;
    Q_INVOKABLE void startPolling();
    Q_INVOKABLE void refreshDevices();

    // Device backup jobs, by udid; no key, no job. While a job runs, its
    // folder under the backup root is not opened: a selected backup there
    // gets no session.
    const std::map<std::string, BackupJobState>& backupJobs() const override { return backupJobs_; }
    void putBackupJob(const std::string& udid, BackupJobState state) override;
    void removeBackupJob(const std::string& udid) override;
    // Whether a running job writes the backup folder at `path`.
    bool backupBeingWritten(const std::string& path) const;
    // A job's backup has replaced the phone's folder: the job goes, the lists
    // are read again, and a session of the folder is a fresh one of the new
    // backup.
    void finishBackupJob(const std::string& udid, const std::string& folder) override;

    // The device side: polling, backup jobs and pairing (app_model_devices.cpp).
    // The real core's calls unless replaced (tests), before polling starts.
    void setDeviceCalls(DeviceCalls calls, std::chrono::milliseconds pollInterval);
    DevicePolling& polling() { return *polling_; }
    DeviceBackupJobs* deviceJobs() { return deviceJobs_.get(); }
    PairingController* pairing() { return pairing_.get(); }
    std::string backupRoot() const override;
    // What the device page shows of a listed phone, with the last backup
    // made of it here; no phone (found false) when it is not listed.
    DeviceFacts deviceFacts(const QString& udid) const;
    // Closes every session of the folder, whatever path it was opened by.
    void closeSessionsOf(const std::string& folder) override;

    // Each window's export: the model of its export sheet, kept here whatever
    // the selection does. A window opens its controller when it is made and
    // closes it when it goes; a running export then stays until it has ended.
    Q_INVOKABLE qv::ExportController* openWindowExports();
    Q_INVOKABLE void closeWindowExports(qv::ExportController* exports);
    std::size_t windowExportsCount() const { return exports_.size(); }
    // Asked before the window closes while work runs that must not be cut off.
    QuitGuard* quitGuard() { return quitGuard_.get(); }

    DeviceListModel* devicesModel() { return &devices_; }
    BackupListModel* appBackupsModel() { return &appBackups_; }
    BackupListModel* openedBackupsModel() { return &openedBackups_; }
    BackupListModel* finderBackupsModel() { return &finderBackups_; }

signals:
    void devicesChanged();
    void deviceErrorChanged();
    void appBackupsChanged();
    void finderBackupsChanged();
    void finderAccessDeniedChanged();
    void openedBackupsChanged();
    void selectionChanged();
    void sessionsChanged();
    void backupJobsChanged();
    // selectedBackupFound or selectedSession
    void selectedChanged();
    void pagesChanged();
    void sidebarPlaceholdersChanged();
    // The folder that `asker` chose with the Open command is not a backup:
    // its alert, and only its, says why.
    void notABackup(const QString& message, QObject* asker);

public:
    // The listing's writers; the views' fixtures fill the lists with them too.
    void setAppBackups(std::vector<core_client::LocalBackup> backups);
    void setFinderBackups(std::optional<std::vector<core_client::LocalBackup>> backups);
    void setFinderAccessDenied(bool denied);
    void setOpenedBackups(std::vector<core_client::LocalBackup> backups);

private:
    sidebar::Placeholders sidebarPlaceholders() const;
    bool insideBackupStaging(const QString& path) const;
    class Batch;

    void updateSelected();
    void updatePages();
    void publishRunningJobs();
    void makeDeviceSide();

    WorkerPools& pools_;
    AppFolders& folders_;
    UserDefaults& defaults_;
    SessionEnvironment sessionEnvironment_;

    DeviceListModel devices_;
    std::optional<QString> deviceError_;
    BackupListModel appBackups_;
    bool finderBackupsKnown_ = false;
    BackupListModel finderBackups_;
    bool finderAccessDenied_ = false;
    QString systemBackupFolder_;
    BackupListModel openedBackups_;
    std::optional<SourceID> selection_;
    std::map<std::string, std::unique_ptr<SessionModel>> sessions_;
    std::map<std::string, BackupJobState> backupJobs_;

    int batchDepth_ = 0;
    std::optional<core_client::LocalBackup> selectedBackup_;
    SessionModel* selectedSession_ = nullptr;
    bool selectedBackupBusy_ = false;
    bool selectedDeviceFound_ = false;
    ContentPage::Page contentPage_ = ContentPage::Connect;
    DetailPage::Page detailPage_ = DetailPage::Welcome;
    SessionModel* shownSession_ = nullptr;
    ThreadModel* shownThread_ = nullptr;

    std::unique_ptr<QuitGuard> quitGuard_;
    std::vector<std::unique_ptr<ExportController>> exports_;
    std::shared_ptr<BackupExports> backupExports_;  // what the windows' exports run on

    // Last: they call back into the members above until they are gone.
    std::unique_ptr<DevicePolling> polling_;
    std::unique_ptr<DeviceBackupJobs> deviceJobs_;
    std::unique_ptr<PairingController> pairing_;
};

}  // namespace qv
