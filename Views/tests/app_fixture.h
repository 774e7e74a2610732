// An application model for the view tests, over folders of its own, with
// lists filled directly and the open of a backup scripted when a test asks:
//   opener "core": the real core (backups made with makeBackup());
//   "wrongPassword": every password is wrong (none given: one is required);
//   "failed": every open fails with failureText;
//   "hold": the open waits until release(), then goes to the core.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QSemaphore>
#include <QUrl>
#include <QTemporaryDir>
#include <QVariantList>
#include <atomic>
#include <memory>

#include "application/app_model.h"
#include "export/export_controller.h"
#include "desktop/app_folders.h"
#include "desktop/user_defaults.h"
#include "process/worker_pools.h"

class AppFixture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString opener READ opener WRITE setOpener)
    Q_PROPERTY(qv::AppModel* appModel READ appModel CONSTANT)
    Q_PROPERTY(int openCalls READ openCalls)
    Q_PROPERTY(QString failureText READ failureText CONSTANT)

public:
    explicit AppFixture(QObject* parent = nullptr);
    ~AppFixture() override;

    qv::AppModel* appModel() { return model_.get(); }
    QString opener() const { return opener_; }
    void setOpener(const QString& opener);
    int openCalls() const { return calls_->load(); }
    static QString failureText() { return QStringLiteral("The backup's database is damaged."); }

    // Rows: {path, encrypted, deviceName, iosVersion, backupDateMs}; list is
    // "app", "opened" or "finder".
    Q_INVOKABLE void setBackups(const QString& list, const QVariantList& rows);
    Q_INVOKABLE void setFinderAccessDenied(bool denied);
    // Rows: {udid, network, paired, name, iosVersion}; without a name the
    // device's details are not known yet.
    Q_INVOKABLE void setDevices(const QVariantList& rows);
    Q_INVOKABLE void setRunningJob(const QString& udid, double percent);
    Q_INVOKABLE void setFailedJob(const QString& udid, const QString& message, bool locked);
    // Device calls that stand in for a phone: a pairing waits until
    // answerPairing(), then is trusted or declined; a backup waits until
    // endBackup(), then ends as cancelled.
    Q_INVOKABLE void useStandInPhone();
    Q_INVOKABLE void answerPairing(bool trusted);
    Q_INVOKABLE int pairCalls() const { return pairCalls_->load(); }
    Q_INVOKABLE void endBackup() { backupGate_->release(); }
    // An export of a stand-in conversation (no backup behind it), in a
    // window's `exports`, that waits until endExport(): then it has finished,
    // or ends as a cancelled one.
    Q_INVOKABLE void startHeldExport(qv::ExportController* exports);
    Q_INVOKABLE void endExport(bool cancelled);
    // A fixture backup in the program's own backup folder ("plain" or
    // "encrypted"), listed; its path.
    Q_INVOKABLE QString makeBackup(const QString& kind, const QString& name);
    Q_INVOKABLE QString encryptedPassword() const;
    // A folder outside the lists: empty, or a copy of the "plain" fixture.
    Q_INVOKABLE QUrl makeFolder(const QString& name, const QString& kind);
    Q_INVOKABLE void release();

private:
    QTemporaryDir dir_;
    QString savedHome_;
    qv::WorkerPools pools_;
    std::unique_ptr<qv::AppFolders> folders_;
    std::unique_ptr<qv::UserDefaults> defaults_;
    QString opener_ = QStringLiteral("core");
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    std::shared_ptr<std::atomic<int>> calls_ = std::make_shared<std::atomic<int>>(0);
    enum Mode { core, wrongPassword, failed, hold };
    std::shared_ptr<std::atomic<int>> mode_ = std::make_shared<std::atomic<int>>(core);
    std::shared_ptr<QSemaphore> pairGate_ = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> backupGate_ = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> exportGate_ = std::make_shared<QSemaphore>();
    std::shared_ptr<std::atomic<bool>> exportCancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> pairTrusted_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> pairCalls_ = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<qv::AppModel> model_;
};
