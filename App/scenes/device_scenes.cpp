// Scenes of the device page and the sidebar's device rows, over the real
// models with the device list and jobs filled in place and the phone's calls
// stood in for (no phone answers a scene).
#include <QThread>
#include <cstdlib>

#include "application/app_model.h"
#include "device/device_backup_jobs.h"
#include "device/device_polling.h"
#include "device/pairing_controller.h"
#include "scene.h"

namespace qv::scenes {

namespace {

using core_client::CoreError;

constexpr const char* kUdid = "00008110-001A2B3C4D5E801E";
constexpr const char* kOther = "00008030-000C1D2E3F40002E";

core_client::DeviceInfo danasPhone() {
    return {kUdid, "Dana\u2019s iPhone", "F2LXK0ABCDEF", "iPhone16,1", "17.4", "21E237", true};
}

// Sets HOME before the window loads, waits for systemGroup to appear, then swaps in quietPhone and
// the given list. False means that the load or one of the waits failed, so callers stop before
// they touch pairing or jobs.
bool loadWithPhones(SceneContext& context, std::vector<DeviceEntry> devices, const char* selected) {
    ::setenv("HOME", (context.scratchPath() + "/home").toLocal8Bit().constData(), 1);
    if (!context.load()) return false;
    if (!context.waitUntil([&] { return context.item(QStringLiteral("systemGroup")) != nullptr; })) return false;
    AppModel& model = context.app().appModel();
    // Goes before setDevices, so that the real phone calls are already replaced when the list is
    // filled.
    model.setDeviceCalls(quietPhone(), DevicePolling::standardInterval);
    model.setDevices(std::move(devices));
    if (selected) model.selectDevice(QString::fromLatin1(selected));
    // With a null selected the condition holds at once; otherwise the wait lasts until statusLine
    // exists.
    return context.waitUntil([&] { return !selected || context.item(QStringLiteral("statusLine")) != nullptr; });
}

// One phone trusted over USB with its details, one untrusted on the network, with std::nullopt in
// their place.
std::vector<DeviceEntry> trusted() {
    return {{kUdid, core_client::Transport::usb, true, danasPhone()}, {kOther, core_client::Transport::network, false, std::nullopt}};
}

}  // namespace

bool deviceUntrustedScene(SceneContext& context) {
    return loadWithPhones(context, {{kOther, core_client::Transport::network, false, std::nullopt}}, kOther);
}

bool deviceWaitingScene(SceneContext& context) {
    if (!loadWithPhones(context, {{kOther, core_client::Transport::usb, false, std::nullopt}}, kOther)) return false;
    // The pair call from quietPhone sleeps three seconds before it answers PairingDenied, which
    // gives the wait below time to see pairing() true for this phone.
    context.app().appModel().pairing()->pair(QString::fromLatin1(kOther));
    return context.waitUntil([&] { return context.app().appModel().pairing()->pairing(QString::fromLatin1(kOther)); });
}

// No job is put, so the scene is complete once loadWithPhones has seen the page.
bool deviceIdleScene(SceneContext& context) {
    return loadWithPhones(context, trusted(), kUdid);
}

bool deviceBackingUpScene(SceneContext& context) {
    if (!loadWithPhones(context, trusted(), kUdid)) return false;
    // The job is put in as data and the scene starts no backup call; the wait for runningCard
    // shows that the page has taken it up.
    context.app().appModel().putBackupJob(kUdid, BackupJobRunning{42.9, 1'234'000'000, 1873});
    return context.waitUntil([&] { return context.item(QStringLiteral("runningCard")) != nullptr; });
}

bool deviceFailedScene(SceneContext& context) {
    if (!loadWithPhones(context, trusted(), kUdid)) return false;
    context.app().appModel().putBackupJob(
        kUdid, BackupJobFailed{"Your iPhone is locked. Unlock it and keep it unlocked while the backup runs.", true});
    return context.waitUntil([&] { return context.item(QStringLiteral("failedCard")) != nullptr; });
}

// The third phone is trusted but has no details, a mix that trusted() does not offer, hence the
// list written out here. The wait ends as soon as one deviceRing is found, though two jobs are
// put.
bool sidebarDevicesScene(SceneContext& context) {
    if (!loadWithPhones(context, {{kUdid, core_client::Transport::usb, true, danasPhone()},
                                  {kOther, core_client::Transport::network, false, std::nullopt},
                                  {"00008101-0001", core_client::Transport::network, true, std::nullopt}},
                        kUdid))
        return false;
    context.app().appModel().putBackupJob(kUdid, BackupJobRunning{-1, 0, 0});
    context.app().appModel().putBackupJob("00008101-0001", BackupJobRunning{62, 1, 1});
    return context.waitUntil([&] { return context.item(QStringLiteral("deviceRing")) != nullptr; });
}

// Stands outside the unnamed namespace because the sidebar scenes use it too. Each call set here
// answers with an error, so no scene depends on an attached phone.
DeviceCalls quietPhone() {
    DeviceCalls calls;
    calls.list = [] { return Outcome<std::vector<core_client::ConnectedDevice>>(std::unexpected(Failure{CoreError(CoreError::Case::NoDevice, "")})); };
    calls.info = [](const std::string&) -> Outcome<core_client::DeviceInfo> {
        return std::unexpected(Failure{CoreError(CoreError::Case::NotPaired, "")});
    };
    calls.pair = [](const std::string&) -> Outcome<Done> {
        QThread::sleep(3);
        return std::unexpected(Failure{CoreError(CoreError::Case::PairingDenied, "")});
    };
    // Leaves the observer and the cancel token unused: it reports no progress and returns
    // Cancelled at once.
    calls.backup = [](const std::string&, const std::string&, std::shared_ptr<core_client::BackupObserver>,
                      const core_client::CancelToken&) -> Outcome<std::string> {
        return std::unexpected(Failure{CoreError(CoreError::Case::Cancelled, "")});
    };
    return calls;
}

}  // namespace qv::scenes
