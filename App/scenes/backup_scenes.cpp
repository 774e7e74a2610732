// Scenes of the sidebar and the backup column, over the real models with
// their lists filled in place and the opening of a backup scripted.
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "device/device_polling.h"
#include "scene.h"

namespace qv::scenes {

namespace {

using core_client::CoreError;
using core_client::LocalBackup;

// Thursday 14 March 2024 at noon in New York, and some days before.
constexpr std::int64_t march14 = 1710432000000;
constexpr std::int64_t day = 86'400'000;

LocalBackup backup(std::string path, std::string name, bool encrypted, std::string ios, std::optional<std::int64_t> date) {
    LocalBackup b;
    b.path = std::move(path);
    b.deviceName = std::move(name);
    b.encrypted = encrypted;
    b.iosVersion = std::move(ios);
    b.backupDateMs = date;
    b.udid = "00008110-001A2B3C4D5E801E";
    return b;
}

// The system backup folder is found under HOME: keep it in the scratch folder.
void privateHome(SceneContext& context) {
    ::setenv("HOME", (context.scratchPath() + "/home").toLocal8Bit().constData(), 1);
}

// Loads the window once the start task has listed the (empty) folders.
bool loadStarted(SceneContext& context) {
    privateHome(context);
    if (!context.load()) return false;
    return context.waitUntil([&] { return context.item(QStringLiteral("systemGroup")) != nullptr; });
}

void fillSidebar(AppModel& model) {
    model.setAppBackups({backup("/scenes/own/dana", "Dana\u2019s iPhone", true, "17.4", march14 - 2 * day),
                         backup("/scenes/own/work", "Work iPhone", false, "17.3.1", march14 - 40 * day)});
    model.setOpenedBackups({backup("/scenes/opened/case-2291", "", false, "16.7", std::nullopt)});
    model.setFinderBackups(std::vector{backup("/scenes/system/maria", "Maria\u2019s iPhone with a rather long name", true,
                                              "17.2", march14 - 300 * day)});
    // The machine's own listing would replace the phones set here.
    model.setDeviceCalls(quietPhone(), DevicePolling::standardInterval);
    core_client::DeviceInfo info;
    info.name = "Dana\u2019s iPhone";
    info.iosVersion = "17.4";
    model.setDevices({{"00008110-001A2B3C4D5E801E", core_client::Transport::usb, true, info},
                      {"00008030-000C1D2E3F40002E", core_client::Transport::network, false, std::nullopt}});
    model.putBackupJob("00008110-001A2B3C4D5E801E", BackupJobRunning{42, 1 << 30, 120});
}

// An open that keeps the window waiting for a while, then fails.
Outcome<OpenedBackup> slowOpen(const std::string&, const std::optional<SecretText>&, const std::string&) {
    QThread::sleep(2);
    return std::unexpected(Failure{CoreError(CoreError::Case::Other, "stopped")});
}

Outcome<OpenedBackup> wrongPassword(const std::string&, const std::optional<SecretText>& password, const std::string&) {
    return std::unexpected(Failure{CoreError(password ? CoreError::Case::WrongPassword : CoreError::Case::PasswordRequired, "")});
}

bool waitForState(SceneContext& context, SessionModel* session, SessionModel::State state) {
    return session && context.waitUntil([&] { return session->stateKind() == state; });
}

}  // namespace

bool sidebarEmptyScene(SceneContext& context) {
    if (!loadStarted(context)) return false;
    // No phone, whatever is attached to the machine that renders the scene.
    AppModel& model = context.app().appModel();
    DeviceCalls noPhone;
    noPhone.list = [] { return Outcome<std::vector<core_client::ConnectedDevice>>(std::vector<core_client::ConnectedDevice>{}); };
    model.setDeviceCalls(noPhone, DevicePolling::standardInterval);
    auto listed = std::make_shared<bool>(false);
    QObject::connect(&model.polling(), &DevicePolling::refreshed, &model.polling(), [listed] { *listed = true; });
    model.refreshDevices();
    return context.waitUntil([&] { return *listed; });
}

bool sidebarPopulatedScene(SceneContext& context) {
    if (!loadStarted(context)) return false;
    AppModel& model = context.app().appModel();
    fillSidebar(model);
    model.selectBackup(QStringLiteral("/scenes/own/dana"));
    return context.waitUntil([&] { return context.item(QStringLiteral("passwordView")) != nullptr; });
}

bool backupOpeningScene(SceneContext& context) {
    if (!loadStarted(context)) return false;
    AppModel& model = context.app().appModel();
    model.setBackupOpener(slowOpen);
    fillSidebar(model);
    model.selectBackup(QStringLiteral("/scenes/own/work"));
    return waitForState(context, model.selectedSession(), SessionModel::State::Opening);
}

bool passwordScene(SceneContext& context) {
    if (!loadStarted(context)) return false;
    AppModel& model = context.app().appModel();
    fillSidebar(model);
    model.selectBackup(QStringLiteral("/scenes/system/maria"));
    return context.waitUntil([&] { return context.item(QStringLiteral("passwordView")) != nullptr; });
}

bool passwordWrongScene(SceneContext& context) {
    if (!loadStarted(context)) return false;
    AppModel& model = context.app().appModel();
    model.setBackupOpener(wrongPassword);
    fillSidebar(model);
    model.selectBackup(QStringLiteral("/scenes/own/dana"));
    SessionModel* session = model.selectedSession();
    if (!session) return false;
    session->openWithPassword(QStringLiteral("not it"));
    // After the prompt's one shake has come to rest.
    return context.waitUntil([&] {
        QQuickItem* prompt = context.item(QStringLiteral("passwordView"));
        return session->retry() && prompt && prompt->property("shakeAmount").toDouble() >= 1;
    });
}

bool backupFailedScene(SceneContext& context) {
    if (!loadStarted(context)) return false;
    AppModel& model = context.app().appModel();
    fillSidebar(model);
    // The real core on a listed folder that has since gone.
    model.selectBackup(QStringLiteral("/scenes/opened/case-2291"));
    return waitForState(context, model.selectedSession(), SessionModel::State::Failed);
}

// A right-click on the opened backup's row: its menu, the pointer over
// "Show in Folder".
bool sidebarMenuScene(SceneContext& context) {
    if (!sidebarPopulatedScene(context)) return false;
    // The rows placed in their groups (until then they lie on one another).
    context.waitUntil([] { return false; }, std::chrono::milliseconds(200));
    QQuickItem* row = nullptr;
    const std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("backupRow") && item->property("path").toString() == "/scenes/opened/case-2291")
            row = item;
        for (QQuickItem* child : item->childItems()) find(child);
    };
    find(context.window()->contentItem());
    if (!row) return false;
    QTest::mouseClick(context.window(), Qt::RightButton, {}, row->mapToScene(QPointF(60, row->height() / 2)).toPoint());
    QObject* menu = row->findChild<QObject*>(QStringLiteral("backupRowMenu"));
    if (!menu || !context.waitUntil([&] { return menu->property("opened").toBool(); })) return false;
    return context.pointAtMenuItem(menu, 0);
}

}  // namespace qv::scenes
