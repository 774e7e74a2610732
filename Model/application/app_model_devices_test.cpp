// The device side of the window's model over stand-in device calls: what a
// real phone cannot be made to do on cue (a listing that fails, a report
// after the end, a flood of reports, a pairing held open).
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "application/app_model.h"
#include "application/device_page.h"
#include "device/device_backup_jobs.h"
#include "device/device_polling.h"
#include "device/device_texts.h"
#include "device/pairing_controller.h"
#include "desktop/app_folders.h"
#include "desktop/user_defaults.h"
#include "process/worker_pools.h"
#include "testing/fixture_backups.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using core_client::BackupProgress;
using core_client::ConnectedDevice;
using core_client::CoreError;
using core_client::DeviceInfo;
using core_client::Transport;
namespace fs = std::filesystem;

// A gate a stand-in call waits at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// What the stand-in phone answers; set by the test, read by the workers.
struct Phone {
    std::mutex mutex;
    Outcome<std::vector<ConnectedDevice>> listing = std::vector<ConnectedDevice>{};
    std::shared_ptr<Gate> listGate;  // when set, listings wait at it
    std::map<std::string, Outcome<DeviceInfo>> details;
    std::map<std::string, int> infoCalls;
    int listCalls = 0;
    Outcome<Done> pairing = Done{};
    std::atomic<int> pairCalls = 0;
    std::shared_ptr<Gate> pairGate = std::make_shared<Gate>();
    std::function<Outcome<std::string>(const std::string&, const std::string&,
                                       std::shared_ptr<core_client::BackupObserver>, const core_client::CancelToken&)>
        backup;

    void list(std::vector<ConnectedDevice> devices) {
        std::lock_guard lock(mutex);
        listing = std::move(devices);
    }
    int infosAsked(const std::string& udid) {
        std::lock_guard lock(mutex);
        return infoCalls[udid];
    }
};

DeviceCalls standIn(const std::shared_ptr<Phone>& phone) {
    DeviceCalls calls;
    calls.list = [phone] {
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard lock(phone->mutex);
            gate = phone->listGate;
        }
        if (gate) gate->wait();
        std::lock_guard lock(phone->mutex);
        ++phone->listCalls;
        return phone->listing;
    };
    calls.info = [phone](const std::string& udid) -> Outcome<DeviceInfo> {
        std::lock_guard lock(phone->mutex);
        ++phone->infoCalls[udid];
        auto found = phone->details.find(udid);
        if (found == phone->details.end()) return std::unexpected(Failure{CoreError(CoreError::Case::NotPaired, "")});
        return found->second;
    };
    calls.pair = [phone](const std::string&) -> Outcome<Done> {
        ++phone->pairCalls;
        phone->pairGate->wait();
        std::lock_guard lock(phone->mutex);
        return phone->pairing;
    };
    calls.backup = [phone](const std::string& udid, const std::string& root,
                           std::shared_ptr<core_client::BackupObserver> observer, const core_client::CancelToken& cancel) {
        return phone->backup(udid, root, std::move(observer), cancel);
    };
    return calls;
}

DeviceInfo details(const std::string& udid, std::string name) {
    return {udid, std::move(name), "SERIAL", "iPhone15,2", "17.4", "21E237", false};
}

class DeviceModelsTest : public ::testing::Test {
protected:
    DeviceModelsTest() {
        folders = std::make_unique<AppFolders>(AppFolders::Bases{dir.path() + "/data", dir.path() + "/cache"});
        defaults = std::make_unique<UserDefaults>(dir.path() + "/defaults.json");
        model = std::make_unique<AppModel>(pools, *folders, *defaults);
        model->setDeviceCalls(standIn(phone), 20ms);
    }
    ~DeviceModelsTest() override {
        phone->pairGate->open();
        model.reset();
        pools.drain(10s);
    }

    // One listing through the loop's own refresh, applied.
    void refreshOnce() {
        QSignalSpy refreshed(&model->polling(), &DevicePolling::refreshed);
        model->refreshDevices();
        ASSERT_TRUE(refreshed.wait(10'000));
    }

    QTemporaryDir dir;
    WorkerPools pools;
    std::shared_ptr<Phone> phone = std::make_shared<Phone>();
    std::unique_ptr<AppFolders> folders;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;
};

TEST_F(DeviceModelsTest, ListingsCarryDetailsOverReadThemOnceAndAFailureKeepsTheLastList) {
    phone->list({{"A", Transport::usb, true}, {"B", Transport::network, false}});
    phone->details["A"] = details("A", "Ada's iPhone");
    refreshOnce();
    ASSERT_EQ(model->devices().size(), 2u);
    EXPECT_EQ(model->devices()[0].info, details("A", "Ada's iPhone"));
    EXPECT_FALSE(model->devices()[1].info) << "an unpaired phone is not asked for details";
    EXPECT_EQ(phone->infosAsked("B"), 0);

    // Nothing new: no notification, and no second details read.
    QSignalSpy devicesChanged(model.get(), &AppModel::devicesChanged);
    refreshOnce();
    EXPECT_EQ(devicesChanged.count(), 0);
    EXPECT_EQ(phone->infosAsked("A"), 1);

    // B is paired now, but its details cannot be read: listed without them,
    // and asked again at every listing.
    phone->list({{"A", Transport::usb, true}, {"B", Transport::network, true}});
    refreshOnce();
    refreshOnce();
    EXPECT_TRUE(model->devices()[1].paired);
    EXPECT_FALSE(model->devices()[1].info);
    EXPECT_EQ(phone->infosAsked("B"), 2);

    // A failed listing leaves the last list as it was and shows the failure's
    // user text until a listing succeeds.
    const auto listed = model->devices();
    {
        std::lock_guard lock(phone->mutex);
        phone->listing =
            std::unexpected(Failure{CoreError(CoreError::Case::Other, "Device error: usbmuxd ListDevices timed out")});
    }
    refreshOnce();
    EXPECT_EQ(model->deviceError(), QStringLiteral("Device error: usbmuxd ListDevices timed out"));
    EXPECT_EQ(model->devices(), listed);
    EXPECT_EQ(devicesChanged.count(), 1) << "only B's pairing changed the list";
    {
        std::lock_guard lock(phone->mutex);
        phone->listing = std::unexpected(Failure{CoreError(CoreError::Case::NoDevice, "")});
    }
    refreshOnce();
    EXPECT_EQ(model->deviceError(), QStringLiteral("No iPhone is connected."));
    EXPECT_EQ(model->devices(), listed);
    phone->list({});
    refreshOnce();
    EXPECT_FALSE(model->deviceError());
    EXPECT_TRUE(model->devices().empty());

    // A phone listed again is described again.
    phone->list({{"A", Transport::usb, true}});
    refreshOnce();
    EXPECT_EQ(phone->infosAsked("A"), 2);
}

TEST_F(DeviceModelsTest, PollingListsAtOnceThenEveryIntervalAndARestartLeavesOneLoop) {
    EXPECT_EQ(DevicePolling::standardInterval, 2000ms);
    phone->list({{"A", Transport::usb, false}});
    model->startPolling();
    QTRY_COMPARE_WITH_TIMEOUT(model->devices().size(), 1u, 5000);
    model->startPolling();
    model->startPolling();
    QTest::qWait(400);
    int before;
    {
        std::lock_guard lock(phone->mutex);
        before = phone->listCalls;
    }
    QTest::qWait(400);
    std::lock_guard lock(phone->mutex);
    // One loop at 20 ms with listings that take no time: about 20 in 400 ms;
    // three loops would make about 60.
    EXPECT_GT(phone->listCalls - before, 2);
    EXPECT_LT(phone->listCalls - before, 32);
}

TEST_F(DeviceModelsTest, PhonesAreStillListedWhileBackupsAndAPairingHoldTheirThreads) {
    // Every device-work thread waits on a phone: three backups and a pairing.
    std::shared_ptr<Gate> release = std::make_shared<Gate>();
    std::atomic<int> waiting = 0;
    phone->backup = [release, &waiting](const std::string&, const std::string&,
                                        std::shared_ptr<core_client::BackupObserver>,
                                        const core_client::CancelToken&) -> Outcome<std::string> {
        ++waiting;
        release->wait();
        return std::unexpected(Failure{CoreError(CoreError::Case::Cancelled, "")});
    };
    for (const char* udid : {"A", "B", "C"}) model->deviceJobs()->start(udid);
    model->pairing()->pair("E");
    QTRY_COMPARE_WITH_TIMEOUT(waiting.load() + phone->pairCalls.load(), 4, 10'000);

    phone->list({{"F", Transport::usb, true}});
    phone->details["F"] = details("F", "Fay's iPhone");
    refreshOnce();
    ASSERT_EQ(model->devices().size(), 1u);
    EXPECT_EQ(model->devices()[0].info, details("F", "Fay's iPhone"));

    QSignalSpy ended(model->deviceJobs(), &DeviceBackupJobs::allEnded);
    release->open();
    ASSERT_TRUE(ended.wait(10'000));
}

// A backup that reports as the test says, then ends as the test says.
struct ScriptedBackup {
    std::shared_ptr<Gate> release = std::make_shared<Gate>();
    std::shared_ptr<std::promise<std::shared_ptr<core_client::BackupObserver>>> started =
        std::make_shared<std::promise<std::shared_ptr<core_client::BackupObserver>>>();
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    Outcome<std::string> result;
};

void useScript(Phone& phone, ScriptedBackup& script) {
    phone.backup = [release = script.release, started = script.started, calls = script.calls,
                    result = &script.result](const std::string&, const std::string&,
                                             std::shared_ptr<core_client::BackupObserver> observer,
                                             const core_client::CancelToken&) {
        if (++*calls == 1) started->set_value(observer);
        release->wait();
        return *result;
    };
}

TEST_F(DeviceModelsTest, ADoubleStartIsIgnoredAndAFailureIsKeptUntilDismissedOrRetried) {
    ScriptedBackup script;
    script.result = std::unexpected(Failure{CoreError(CoreError::Case::DeviceLocked, "")});
    useScript(*phone, script);
    auto& jobs = *model->deviceJobs();
    jobs.start("A");
    EXPECT_EQ(model->backupJobs().at("A"), (BackupJobState{BackupJobRunning{-1, 0, 0}}));
    auto observer = script.started->get_future().get();
    observer->on_progress({50, 1000, 3});
    QTRY_COMPARE(model->backupJobs().at("A"), (BackupJobState{BackupJobRunning{50, 1000, 3}}));
    jobs.start("A");  // ignored: the running job keeps its progress and token
    EXPECT_EQ(model->backupJobs().at("A"), (BackupJobState{BackupJobRunning{50, 1000, 3}}));
    jobs.dismissError("A");  // a running job is not dismissed
    EXPECT_TRUE(model->backupJobs().contains("A"));

    QSignalSpy ended(&jobs, &DeviceBackupJobs::allEnded);
    script.release->open();
    ASSERT_TRUE(ended.wait(10'000));
    EXPECT_EQ(script.calls->load(), 1);
    EXPECT_EQ(model->backupJobs().at("A"),
              (BackupJobState{BackupJobFailed{
                  "Your iPhone is locked. Unlock it and keep it unlocked while the backup runs.", true}}));
    // A report after the end changes nothing.
    observer->on_progress({70, 2000, 4});
    QTest::qWait(50);
    EXPECT_TRUE(std::holds_alternative<BackupJobFailed>(model->backupJobs().at("A")));
    jobs.cancel("A");  // nothing runs: nothing happens
    jobs.dismissError("A");
    EXPECT_FALSE(model->backupJobs().contains("A"));
}

TEST_F(DeviceModelsTest, ACancelledJobLeavesNothingAndALateReportDoesNotBringItBack) {
    std::shared_ptr<core_client::BackupObserver> kept;
    std::promise<void> reported;
    phone->backup = [&](const std::string&, const std::string&, std::shared_ptr<core_client::BackupObserver> observer,
                        const core_client::CancelToken&) -> Outcome<std::string> {
        kept = observer;
        observer->on_progress({10, 1, 1});
        reported.set_value();
        // The core polls its token; the stand-in waits for the test's cancel.
        std::this_thread::sleep_for(200ms);
        observer->on_progress({20, 2, 2});
        return std::unexpected(Failure{CoreError(CoreError::Case::Cancelled, "")});
    };
    auto& jobs = *model->deviceJobs();
    QSignalSpy ended(&jobs, &DeviceBackupJobs::allEnded);
    jobs.start("A");
    reported.get_future().wait();
    jobs.cancel("A");
    ASSERT_TRUE(ended.wait(10'000));
    EXPECT_FALSE(model->backupJobs().contains("A"));
    QSignalSpy changed(model.get(), &AppModel::backupJobsChanged);
    kept->on_progress({30, 3, 3});
    QTest::qWait(50);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(model->backupJobs().contains("A"));
}

TEST_F(DeviceModelsTest, AFloodOfReportsKeepsAtMostOnePendingDeliveryWithTheNewestValues) {
    std::shared_ptr<Gate> release = std::make_shared<Gate>();
    phone->backup = [release](const std::string&, const std::string&,
                              std::shared_ptr<core_client::BackupObserver> observer,
                              const core_client::CancelToken&) -> Outcome<std::string> {
        for (std::uint32_t file = 1; file <= 100'000; ++file) observer->on_progress({file / 1000.0, file * 10ull, file});
        release->wait();
        return std::unexpected(Failure{CoreError(CoreError::Case::DiskFull, "")});
    };
    // The main thread is kept busy while the reports arrive: what it finds
    // queued afterwards is what the flood left.
    model->deviceJobs()->start("A");
    QThread::msleep(1500);
    int applied = 0;
    QObject::connect(model.get(), &AppModel::backupJobsChanged, [&] { ++applied; });
    QCoreApplication::processEvents();
    EXPECT_LE(applied, 1);
    QTRY_COMPARE(model->backupJobs().at("A"), (BackupJobState{BackupJobRunning{100, 1'000'000, 100'000}}));
    QSignalSpy ended(model->deviceJobs(), &DeviceBackupJobs::allEnded);
    release->open();
    ASSERT_TRUE(ended.wait(10'000));
    EXPECT_EQ(model->backupJobs().at("A"), (BackupJobState{BackupJobFailed{"There isn't enough free disk space.", false}}));
}

TEST_F(DeviceModelsTest, SteadyReportsReachTheModelOnTheBeatAndTheNewestComesBeforeTheEnd) {
    // A report for every file for most of a second, while the main thread is
    // free to take each one as it comes.
    constexpr BackupProgress last{99.5, 123'456, 4'321};
    phone->backup = [last](const std::string&, const std::string&,
                           std::shared_ptr<core_client::BackupObserver> observer,
                           const core_client::CancelToken&) -> Outcome<std::string> {
        const auto until = std::chrono::steady_clock::now() + 800ms;
        for (std::uint32_t file = 1; std::chrono::steady_clock::now() < until; ++file) {
            observer->on_progress({file / 100.0, file * 10ull, file});
            std::this_thread::sleep_for(100us);
        }
        observer->on_progress(last);
        return std::unexpected(Failure{CoreError(CoreError::Case::DiskFull, "")});
    };
    std::vector<BackupJobState> seen;
    std::vector<qint64> seenAt;
    QElapsedTimer running;
    QObject::connect(model.get(), &AppModel::backupJobsChanged, [&] {
        seen.push_back(model->backupJobs().at("A"));
        seenAt.push_back(running.elapsed());
    });
    QSignalSpy ended(model->deviceJobs(), &DeviceBackupJobs::allEnded);
    running.start();
    model->deviceJobs()->start("A");
    ASSERT_TRUE(ended.wait(10'000));
    const auto elapsed = running.elapsed();

    ASSERT_GE(seen.size(), 3u);  // the start, at least the newest report, the failure
    const auto reports = static_cast<qint64>(seen.size()) - 2;
    // Reports are applied at beats 66 ms apart (a coarse timer may end an
    // interval up to 5% early); the newest may be applied at the end, unpaced.
    EXPECT_LE(reports, elapsed / 62 + 2) << "over " << elapsed << " ms";
    EXPECT_EQ(seen[seen.size() - 2], (BackupJobState{BackupJobRunning{last.percent, last.bytesDone, last.filesReceived}}));
    EXPECT_TRUE(std::holds_alternative<BackupJobFailed>(seen.back()));
    // The newest report stays for a beat before the end replaces it, so that
    // the window draws it.
    EXPECT_GE(seenAt.back() - seenAt[seen.size() - 2], 62);
    // The spinners' beat ran with the job, and stops with the last one.
    EXPECT_GE(model->deviceJobs()->beat(), 3);
    QSignalSpy beats(model->deviceJobs(), &DeviceBackupJobs::beatChanged);
    QTest::qWait(200);
    EXPECT_EQ(beats.count(), 0);
}

TEST_F(DeviceModelsTest, BeforeABackupEverySessionOfItsFolderIsClosedAndTheNewBackupIsSelected) {
    // The device backup goes to the folder named by the phone's udid.
    const auto fixture = (folders->backupRoot() + "/fixture").toStdString();
    testing::FixtureBackups::copy(testing::FixtureBackups::get().plain(), fixture);
    model->refreshBackups();
    ASSERT_EQ(model->appBackups().size(), 1u);
    const auto udid = model->appBackups().front().udid;
    const auto folder = (folders->backupRoot()).toStdString() + "/" + udid;
    fs::rename(fixture, folder);
    fs::create_directories(dir.path().toStdString() + "/links");
    const auto link = dir.path().toStdString() + "/links/phone";
    fs::create_directory_symlink(folder, link);
    model->refreshBackups();
    ASSERT_TRUE(model->latestAppBackup(udid));
    // The same folder, opened once as the phone's own backup and once through a link.
    model->session(*model->latestAppBackup(udid));
    auto throughLink = *model->latestAppBackup(udid);
    throughLink.path = link;
    model->session(throughLink);
    ASSERT_EQ(model->sessionCount(), 2u);

    model->setSelection(SourceID::backup(folder));
    ASSERT_TRUE(model->selectedSession());

    ScriptedBackup script;
    script.result = folder;
    useScript(*phone, script);
    model->deviceJobs()->start(QString::fromStdString(udid));
    EXPECT_EQ(model->sessionCount(), 0u);
    // While the phone writes it, the folder is listed but not opened, also
    // when it is selected again.
    EXPECT_TRUE(model->selectedBackupFound());
    EXPECT_TRUE(model->selectedBackupBusy());
    EXPECT_FALSE(model->selectedSession());
    model->clearSelection();
    model->setSelection(SourceID::backup(folder));
    model->refreshBackups();
    EXPECT_FALSE(model->selectedSession());
    EXPECT_EQ(model->sessionCount(), 0u);

    QSignalSpy ended(model->deviceJobs(), &DeviceBackupJobs::allEnded);
    script.release->open();
    ASSERT_TRUE(ended.wait(10'000));
    EXPECT_FALSE(model->backupJobs().contains(udid));
    QTRY_COMPARE(model->selection(), std::optional(SourceID::backup(folder)));
    EXPECT_TRUE(model->selectedBackupFound());
    EXPECT_FALSE(model->selectedBackupBusy());
    // A session of the new backup, made after the backup ended.
    ASSERT_TRUE(model->selectedSession());
    EXPECT_EQ(model->sessionCount(), 1u);
}

TEST_F(DeviceModelsTest, AFailedBackupLetsThePreviousBackupOpenAgain) {
    const auto fixture = (folders->backupRoot() + "/fixture").toStdString();
    testing::FixtureBackups::copy(testing::FixtureBackups::get().plain(), fixture);
    model->refreshBackups();
    const auto udid = model->appBackups().front().udid;
    const auto folder = folders->backupRoot().toStdString() + "/" + udid;
    fs::rename(fixture, folder);
    model->refreshBackups();
    model->setSelection(SourceID::backup(folder));
    ScriptedBackup script;
    script.result = std::unexpected(Failure{CoreError(CoreError::Case::NoDevice, "")});
    useScript(*phone, script);
    model->deviceJobs()->start(QString::fromStdString(udid));
    EXPECT_FALSE(model->selectedSession());
    QSignalSpy ended(model->deviceJobs(), &DeviceBackupJobs::allEnded);
    script.release->open();
    ASSERT_TRUE(ended.wait(10'000));
    EXPECT_TRUE(std::holds_alternative<BackupJobFailed>(model->backupJobs().at(udid)));
    EXPECT_FALSE(model->selectedBackupBusy());
    EXPECT_TRUE(model->selectedSession());
}

TEST_F(DeviceModelsTest, PairingStaysSingleShowsItsFailureAndClearsItOnTheNextRequest) {
    auto& pairing = *model->pairing();
    {
        std::lock_guard lock(phone->mutex);
        phone->pairing = std::unexpected(Failure{CoreError(CoreError::Case::PairingDenied, "")});
    }
    pairing.pair("B");
    pairing.pair("B");  // as a page shown again would ask
    EXPECT_TRUE(pairing.pairing("B"));
    QSignalSpy changed(&pairing, &PairingController::changed);
    phone->pairGate->open();
    ASSERT_TRUE(changed.wait(10'000));
    EXPECT_EQ(phone->pairCalls.load(), 1);
    EXPECT_FALSE(pairing.pairing("B"));
    EXPECT_EQ(pairing.error("B"), QStringLiteral("The iPhone declined the trust request."));

    // The next request clears the text at once; its success lists the phone again.
    {
        std::lock_guard lock(phone->mutex);
        phone->pairing = Done{};
    }
    phone->list({{"B", Transport::usb, true}});
    auto listGate = std::make_shared<Gate>();
    {
        std::lock_guard lock(phone->mutex);
        phone->listGate = listGate;
    }
    pairing.pair("B");
    EXPECT_EQ(pairing.error("B"), QString());
    // Paired, but the listing that shows it has not come: the request is
    // still under way, and a second press starts nothing.
    QTRY_COMPARE_WITH_TIMEOUT(phone->pairCalls.load(), 2, 10'000);
    QTest::qWait(100);
    EXPECT_TRUE(pairing.pairing("B"));
    pairing.pair("B");
    QSignalSpy refreshed(&model->polling(), &DevicePolling::refreshed);
    listGate->open();
    ASSERT_TRUE(refreshed.wait(10'000));
    EXPECT_FALSE(pairing.pairing("B"));
    EXPECT_EQ(phone->pairCalls.load(), 2);
    ASSERT_EQ(model->devices().size(), 1u);
    EXPECT_TRUE(model->devices()[0].paired);
}

// The device page's values follow each of their sources and only the shown
// phone's; without a model (none yet, or gone) they are no phone and the idle card.
TEST_F(DeviceModelsTest, TheDevicePageFollowsThePhoneItsLastBackupItsJobAndItsTrustRequest) {
    DevicePage page;
    EXPECT_EQ(page.device(), DeviceFacts{});
    EXPECT_FALSE(page.device().found);
    EXPECT_EQ(page.job().state, BackupJob::Idle);
    EXPECT_TRUE(page.job().startsOnReturn);
    EXPECT_FALSE(page.pairingNow());
    EXPECT_EQ(page.pairError(), QString());

    QSignalSpy changed(&page, &DevicePage::changed);
    page.setUdid("A");
    page.setAppModel(model.get());
    EXPECT_FALSE(page.device().found);  // not listed yet: nothing changed
    EXPECT_EQ(changed.size(), 0);

    model->setDevices({{"A", Transport::usb, true, details("A", "Ada's iPhone")}, {"B", Transport::network, false, {}}});
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(page.device().found);
    EXPECT_EQ(page.device().name, "Ada's iPhone");
    EXPECT_EQ(page.device().serial, "SERIAL");
    EXPECT_EQ(page.device().lastBackupPath, QString());

    core_client::LocalBackup last;
    last.path = (dir.path() + "/backups/A").toStdString();
    last.udid = "A";
    last.backupDateMs = 1'709'650'800'000;
    model->setAppBackups({last});
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(page.device().lastBackupPath, QString::fromStdString(last.path));
    EXPECT_EQ(page.device().lastBackupMoment, device_text::backupMoment(*last.backupDateMs));

    const BackupJobState running = BackupJobRunning{42.9, 12'300'000, 42};
    model->putBackupJob("A", running);
    EXPECT_EQ(changed.size(), 3);
    EXPECT_EQ(page.job(), device_text::jobCard(&running));
    model->putBackupJob("B", BackupJobFailed{"Unlock it.", true});  // another phone's
    EXPECT_EQ(changed.size(), 3);
    model->removeBackupJob("A");
    EXPECT_EQ(changed.size(), 4);
    EXPECT_EQ(page.job(), BackupJobCard{});

    {
        std::lock_guard lock(phone->mutex);
        phone->pairing = std::unexpected(Failure{CoreError(CoreError::Case::PairingDenied, "")});
    }
    model->pairing()->pair("A");
    EXPECT_TRUE(page.pairingNow());
    EXPECT_EQ(changed.size(), 5);
    phone->pairGate->open();
    QTRY_VERIFY_WITH_TIMEOUT(!page.pairingNow(), 10'000);
    EXPECT_EQ(page.pairError(), QStringLiteral("The iPhone declined the trust request."));

    page.setUdid("B");
    EXPECT_TRUE(page.device().found);
    EXPECT_FALSE(page.device().paired);
    EXPECT_EQ(page.device().lastBackupPath, QString());
    EXPECT_EQ(page.job().state, BackupJob::Failed);
    EXPECT_EQ(page.pairError(), QString());

    QSignalSpy modelChanged(&page, &DevicePage::appModelChanged);
    model.reset();
    EXPECT_EQ(modelChanged.size(), 1);
    EXPECT_EQ(page.appModel(), nullptr);
    EXPECT_EQ(page.device(), DeviceFacts{});
    EXPECT_EQ(page.job(), BackupJobCard{});
}

}  // namespace
}  // namespace qv
