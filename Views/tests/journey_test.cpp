// The real window over the real core, offscreen: backups placed in the
// application's own backup folder appear in the sidebar; selecting the plain
// one opens it and the middle column counts its conversations; the encrypted
// one asks for its password and opens with it.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

#include "app_folders.h"
#include "testing/fake_platform_services.h"
#include "testing/fixture_backups.h"
#include "window_application.h"

namespace {

using qv::testing::FixtureBackups;

QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& wanted) {
    if (wanted(root)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, wanted)) return found;
    return nullptr;
}

QQuickItem* named(QQuickWindow* window, const QString& name) {
    return findItem(window->contentItem(), [&](QQuickItem* item) { return item->objectName() == name && item->isVisible(); });
}

QQuickItem* backupRow(QQuickWindow* window, const QString& path) {
    return findItem(window->contentItem(), [&](QQuickItem* item) {
        return item->objectName() == QLatin1String("backupRow") && item->property("path").toString() == path;
    });
}

void click(QQuickWindow* window, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

QString shownCount(QQuickWindow* window) {
    QQuickItem* count = named(window, QStringLiteral("conversationCount"));
    return count ? count->property("text").toString() : QString();
}

TEST(Journey, BackupsInTheOwnFolderOpenFromTheSidebarWithAndWithoutAPassword) {
    qv::AppFolders& folders = qv::AppFolders::shared();
    ASSERT_TRUE(folders.claimWorkRoot());
    const QString plain = folders.backupRoot() + "/plain-phone";
    const QString encrypted = folders.backupRoot() + "/encrypted-phone";
    FixtureBackups::copy(FixtureBackups::get().plain(), plain.toStdString());
    FixtureBackups::copy(FixtureBackups::get().encrypted(), encrypted.toStdString());

    qv::WindowApplication app(folders, std::make_unique<qv::FakePlatformServices>());
    QQuickWindow* window = app.load();
    ASSERT_NE(window, nullptr);
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The start task lists the own folder.
    QTRY_VERIFY_WITH_TIMEOUT(backupRow(window, plain) && backupRow(window, encrypted), 10000);
    QTest::qWait(50);

    click(window, backupRow(window, plain));
    QTRY_COMPARE_WITH_TIMEOUT(shownCount(window), QStringLiteral("2 conversations"), 20000);
    QQuickItem* detail = named(window, QStringLiteral("detailColumn"));
    ASSERT_NE(detail, nullptr);
    QTRY_COMPARE(detail->property("page").toString(), QStringLiteral("thread"));

    click(window, backupRow(window, encrypted));
    QTRY_VERIFY(named(window, QStringLiteral("passwordView")) != nullptr);
    QQuickItem* field = named(window, QStringLiteral("passwordField"));
    ASSERT_NE(field, nullptr);
    QTRY_VERIFY(field->hasActiveFocus());
    for (const char* c = FixtureBackups::encryptedPassword; *c; ++c) QTest::keyClick(window, *c);
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(shownCount(window), QStringLiteral("2 conversations"), 20000);
    EXPECT_EQ(app.appModel().selectedSession()->summaryEncrypted(), true);

    app.shutdown(std::chrono::seconds(20));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Every folder the window uses lies in a temporary folder of its own.
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "HOME"})
        ::setenv(name, (home.path() + "/" + name).toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
