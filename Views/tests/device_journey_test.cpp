// The real window over the real core, on xcb, with the simulated iPhone at
// the usbmuxd socket the core always uses (the program's own mount namespace;
// skipped with the reason where the system refuses it): the phone appears in
// the sidebar, its page asks for trust, the trust request pairs it, and a
// backup made from its page completes and is selected.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

#include "application/app_model.h"
#include "desktop/app_folders.h"
#include "simphone/backup_service.h"
#include "simphone/pairing.h"
#include "simphone/simphone.h"
#include "socket_folder/private_socket_folder.h"
#include "testing/fake_platform_services.h"
#include "testing/fixture_backups.h"
#include "window_application.h"
#include "window_items.h"

namespace {

using qv::testing::click;
using qv::testing::findItem;
using qv::testing::named;

using qv::testing::FixtureBackups;

constexpr const char* kUdid = "00008110-000E1C2A3B4D5F6A";

TEST(DeviceJourney, APhoneAppearsIsTrustedAndBacksUpIntoASelectedBackup) {
    if (const auto& why = socket_folder::socket_folder_refusal())
        GTEST_SKIP() << "no private folder for the usbmuxd socket: " << *why;
    using namespace simphone::backup;
    simphone::Simulator sim(socket_folder::kUsbmuxdSocket);
    qv::AppFolders& folders = qv::AppFolders::shared();
    ASSERT_TRUE(folders.claimWorkRoot());

    qv::WindowApplication app(folders, std::make_unique<qv::FakePlatformServices>());
    QQuickWindow* window = app.load();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(qv::testing::showWindow(window));
    // While a backup runs only its card and the sidebar's ring change: the
    // software renderer repaints just those, where the hardware one would
    // draw the whole window again at every step.
    EXPECT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);

    // Plugged in: within a poll it is in the sidebar, not trusted yet.
    sim.add_entry({8, kUdid, "USB"});
    auto pairing = simphone::enable_pairing(sim, kUdid, {.pending = 1});
    QTRY_VERIFY_WITH_TIMEOUT(named(window, QStringLiteral("deviceRow")) != nullptr, 10000);
    click(window, named(window, QStringLiteral("deviceRow")));
    QTRY_VERIFY(named(window, QStringLiteral("trustSection")) != nullptr);
    QQuickItem* status = named(window, QStringLiteral("statusLine"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("Not trusted yet"));

    // The trust request waits while the phone asks, then the page turns to the backup.
    QQuickItem* trust = named(window, QStringLiteral("requestTrust"));
    ASSERT_NE(trust, nullptr);
    click(window, trust);
    QTRY_VERIFY_WITH_TIMEOUT(named(window, QStringLiteral("backUpNow")) != nullptr, 30000);
    EXPECT_EQ(pairing->count(), 2);
    EXPECT_EQ(named(window, QStringLiteral("trustSection")), nullptr);

    auto log = simphone::enable_backup_service(sim, kUdid, {{Upload{simphone::files_of_folder(FixtureBackups::get().plain(), kUdid)}, 50.0},
                                                            {Finish{0, std::nullopt}, std::nullopt}});
    click(window, named(window, QStringLiteral("backUpNow")));
    // It ends with the new backup selected and open in the middle column.
    const auto folder = app.appModel().backupRoot() + "/" + kUdid;
    QTRY_VERIFY_WITH_TIMEOUT(app.appModel().selection() == qv::SourceID::backup(folder), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(named(window, QStringLiteral("conversationCount")) != nullptr, 30000);
    EXPECT_TRUE(app.appModel().backupJobs().empty());

    app.shutdown(std::chrono::seconds(20));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace socket_folder;
    set_socket_folder_refusal(make_socket_folder_private(kUsbmuxdSocket));
    return qv::testing::runJourneyTests(argc, argv);
}
