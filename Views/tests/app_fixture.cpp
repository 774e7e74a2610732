/*
 * Builds an application model over a temporary folder and replaces its slow or outside calls with
 * scripted ones that tests control. Opens, pairings, device backups and exports can each block on
 * a semaphore of their own until the test releases it. The scripts capture the semaphores, flags
 * and counters as shared pointers, so worker threads and the fixture see the same state without
 * the scripts touching the fixture itself. Semaphore permits add up, so a release made before the
 * matching call lets that call pass without waiting.
 */
#include "app_fixture.h"

#include <QDir>
#include <QQmlEngine>
#include <cstdlib>

#include "core_client/records.h"
#include "export/export_controller.h"
#include "export/export_model.h"
#include "testing/fixture_backups.h"

using core_client::CoreError;
using core_client::LocalBackup;

// HOME is redirected before the folders and the model are made, so that they are created under the
// test's environment. The model comes last because it is given the pools, folders, defaults and
// opener.
AppFixture::AppFixture(QObject* parent) : QObject(parent) {
    // The system backup folder is found under HOME: one of the fixture's own.
    if (const char* home = std::getenv("HOME")) savedHome_ = QString::fromLocal8Bit(home);
    ::setenv("HOME", (dir_.path() + "/home").toLocal8Bit().constData(), 1);
    folders_ = std::make_unique<qv::AppFolders>(qv::AppFolders::Bases{dir_.path() + "/data", dir_.path() + "/cache"});
    defaults_ = std::make_unique<qv::UserDefaults>(dir_.path() + "/defaults.json");
    // The mode is read when an open runs, not when the opener is made, so setOpener() affects
    // later opens of the same model. The real opener is built once and kept inside the closure.
    qv::BackupOpener opener = [real = qv::coreBackupOpener(pools_), mode = mode_, gate = gate_, calls = calls_](
                                  const std::string& path, const std::optional<qv::SecretText>& password,
                                  const std::string& workRoot) -> qv::Outcome<qv::OpenedBackup> {
        // Counted before the mode is looked at, so scripted failures and opens still being held
        // are included in openCalls().
        ++*calls;
        switch (mode->load()) {
        case wrongPassword:
            return std::unexpected(qv::Failure{CoreError(password ? CoreError::Case::WrongPassword
                                                                  : CoreError::Case::PasswordRequired, "")});
        case failed:
            return std::unexpected(qv::Failure{CoreError(CoreError::Case::Other, failureText().toStdString())});
        case hold:
            // Blocks the calling thread until a permit arrives. Afterwards the open goes to the
            // real core even if the mode has been changed in the meantime.
            gate->acquire();
            break;
        default:
            break;
        }
        return real(path, password, workRoot);
    };
    model_ = std::make_unique<qv::AppModel>(pools_, *folders_, *defaults_, opener);
    // The unique_ptr owns the model; without this the QML engine could take ownership of it and
    // delete it a second time.
    QQmlEngine::setObjectOwnership(model_.get(), QQmlEngine::CppOwnership);
}

// Every gate is opened before the model is shut down, because a worker still blocked on one could
// not finish and would hold up the drain. The 1000 permits let through calls that are waiting as
// well as ones that start late.
AppFixture::~AppFixture() {
    gate_->release(1000);
    pairGate_->release(1000);
    backupGate_->release(1000);
    // Set before the export gate opens, so an export still held wakes up to a cancelled result
    // instead of a finished one.
    exportCancelled_->store(true);
    exportGate_->release(1000);
    model_->shutdown();
    model_.reset();
    // Waits up to 30 seconds for remaining work, and HOME is put back only afterwards, so that
    // work finishing here still sees the test's own folder.
    pools_.drain(std::chrono::seconds(30));
    // An empty saved value stands for HOME not having been set, so it is removed instead of being
    // set to an empty string.
    if (savedHome_.isEmpty()) ::unsetenv("HOME");
    else ::setenv("HOME", savedHome_.toLocal8Bit().constData(), 1);
}

// Text that matches none of the three scripted names selects the real core, while opener() still
// returns the text as given.
void AppFixture::setOpener(const QString& opener) {
    opener_ = opener;
    mode_->store(opener == QLatin1String("wrongPassword") ? wrongPassword
                 : opener == QLatin1String("failed")      ? failed
                 : opener == QLatin1String("hold")        ? hold
                                                          : core);
}

// A row without "udid" gets the text "udid", so rows that must count as different devices need
// their own. The date stays unset unless its key is present. Any list name other than "app" or
// "opened" fills the finder list.
void AppFixture::setBackups(const QString& list, const QVariantList& rows) {
    std::vector<LocalBackup> backups;
    for (const QVariant& value : rows) {
        const QVariantMap row = value.toMap();
        LocalBackup backup;
        backup.path = row.value("path").toString().toStdString();
        backup.encrypted = row.value("encrypted").toBool();
        backup.deviceName = row.value("deviceName").toString().toStdString();
        backup.udid = row.value("udid", QStringLiteral("udid")).toString().toStdString();
        backup.iosVersion = row.value("iosVersion").toString().toStdString();
        if (row.contains("backupDateMs")) backup.backupDateMs = row.value("backupDateMs").toLongLong();
        backups.push_back(std::move(backup));
    }
    if (list == QLatin1String("app")) model_->setAppBackups(std::move(backups));
    else if (list == QLatin1String("opened")) model_->setOpenedBackups(std::move(backups));
    else model_->setFinderBackups(std::move(backups));
}

// Denying access also replaces the finder list with no value, which is distinct from an empty
// list. Allowing it again changes only the flag; the rows have to be set anew with setBackups().
void AppFixture::setFinderAccessDenied(bool denied) {
    if (denied) model_->setFinderBackups(std::nullopt);
    model_->setFinderAccessDenied(denied);
}

void AppFixture::setDevices(const QVariantList& rows) {
    std::vector<qv::DeviceEntry> devices;
    for (const QVariant& value : rows) {
        const QVariantMap row = value.toMap();
        qv::DeviceEntry device;
        device.udid = row.value("udid").toString().toStdString();
        device.transport = row.value("network").toBool() ? core_client::Transport::network : core_client::Transport::usb;
        device.paired = row.value("paired").toBool();
        // The name key decides whether the device has details at all; without it, the version,
        // serial and other detail keys in the row are ignored.
        if (row.contains("name")) {
            core_client::DeviceInfo info;
            info.udid = device.udid;
            info.name = row.value("name").toString().toStdString();
            info.iosVersion = row.value("iosVersion").toString().toStdString();
            info.productType = row.value("productType").toString().toStdString();
            info.serial = row.value("serial").toString().toStdString();
            info.build = row.value("build").toString().toStdString();
            // Left unset when the key is missing, so a test can tell unknown encryption apart from
            // encryption that is off.
            if (row.contains("encrypted")) info.backupEncryption = row.value("encrypted").toBool();
            device.info = info;
        }
        devices.push_back(std::move(device));
    }
    model_->setDevices(std::move(devices));
}

void AppFixture::setRunningJob(const QString& udid, double percent) {
    model_->putBackupJob(udid.toStdString(), qv::BackupJobRunning{percent, 0, 0});
}

void AppFixture::setFailedJob(const QString& udid, const QString& message, bool locked) {
    model_->putBackupJob(udid.toStdString(), qv::BackupJobFailed{message.toStdString(), locked});
}

// The exporter is replaced before the export begins, so the run below already uses the held one.
// It accepts and ignores whatever arguments it is called with, and its summary names files that it
// does not write.
void AppFixture::startHeldExport(qv::ExportController* window) {
    qv::ExportController& exports = *window;
    exports.setExporter([gate = exportGate_, cancelled = exportCancelled_](auto&&...) -> qv::Outcome<core_client::ExportSummary> {
        gate->acquire();
        // Read after the wait, so the answer given by endExport() counts and not the flag's value
        // when the export started.
        if (cancelled->load()) return std::unexpected(qv::Failure{CoreError(CoreError::Case::Cancelled, "")});
        core_client::ExportSummary summary;
        summary.folder = "/nowhere/Ann";
        summary.pdfPath = "/nowhere/Ann/Messages.pdf";
        summary.pages = 1;
        // 64 characters is the length of a SHA-256 digest in hexadecimal.
        summary.pdfSha256 = std::string(64, 'a');
        return summary;
    });
    core_client::Conversation conversation;
    conversation.id = 1;
    conversation.title = "Ann";
    exports.begin(nullptr, conversation);
    exports.current()->run(dir_.path() + "/exports");
}

// The flag is stored before the permit is given; in the other order the woken export could still
// read the old value.
void AppFixture::endExport(bool cancelled) {
    exportCancelled_->store(cancelled);
    exportGate_->release();
}

// Listing succeeds with no devices and asking for details reports an unpaired one, so these two
// calls return at once. Pairing and backup wait on their gates.
void AppFixture::useStandInPhone() {
    qv::DeviceCalls calls;
    calls.list = [] { return qv::Outcome<std::vector<core_client::ConnectedDevice>>(std::vector<core_client::ConnectedDevice>{}); };
    calls.info = [](const std::string&) -> qv::Outcome<core_client::DeviceInfo> {
        return std::unexpected(qv::Failure{CoreError(CoreError::Case::NotPaired, "")});
    };
    calls.pair = [gate = pairGate_, trusted = pairTrusted_, count = pairCalls_](const std::string&) -> qv::Outcome<qv::Done> {
        // Counted before the wait, so a test can see through pairCalls() that a pairing has
        // started while it is still unanswered.
        ++*count;
        gate->acquire();
        if (trusted->load()) return qv::Done{};
        return std::unexpected(qv::Failure{CoreError(CoreError::Case::PairingDenied, "")});
    };
    // The observer and the cancel token are ignored: no progress is reported, and only a permit
    // from endBackup() or the destructor ends the call.
    calls.backup = [gate = backupGate_](const std::string&, const std::string&,
                                        std::shared_ptr<core_client::BackupObserver>,
                                        const core_client::CancelToken&) -> qv::Outcome<std::string> {
        gate->acquire();
        return std::unexpected(qv::Failure{CoreError(CoreError::Case::Cancelled, "")});
    };
    model_->setDeviceCalls(std::move(calls), std::chrono::milliseconds(50));
}

// The answer is stored before the waiting pairing is woken to read it. It stays in place for later
// pairings until it is changed, but each one needs its own permit.
void AppFixture::answerPairing(bool trusted) {
    pairTrusted_->store(trusted);
    pairGate_->release();
}

// The copy is complete before the refresh is asked for, so the scan can find the whole backup. Any
// kind other than "encrypted" gives the plain fixture.
QString AppFixture::makeBackup(const QString& kind, const QString& name) {
    const auto& fixtures = qv::testing::FixtureBackups::get();
    const QString path = folders_->backupRoot() + "/" + name;
    qv::testing::FixtureBackups::copy(kind == QLatin1String("encrypted") ? fixtures.encrypted() : fixtures.plain(),
                                      path.toStdString());
    model_->refreshBackups();
    return path;
}

QString AppFixture::encryptedPassword() const {
    return QString::fromUtf8(qv::testing::FixtureBackups::encryptedPassword);
}

// Gives one permit, which frees one held open; two waiting opens need two calls.
void AppFixture::release() { gate_->release(); }

// The folder lies beside the program's data folder, not inside it, and no refresh follows. Any
// kind other than "plain" makes an empty folder.
QUrl AppFixture::makeFolder(const QString& name, const QString& kind) {
    const QString path = dir_.path() + "/picked/" + name;
    if (kind == QLatin1String("plain"))
        qv::testing::FixtureBackups::copy(qv::testing::FixtureBackups::get().plain(), path.toStdString());
    else
        QDir().mkpath(path);
    return QUrl::fromLocalFile(path);
}
