// The real window over the real core, on xcb: a backup opened from the
// sidebar, a conversation chosen in its list, the thread shown at its newest
// message, and Load Earlier bringing the page before it.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

#include "application/app_model.h"
#include "application/session_model.h"
#include "desktop/app_folders.h"
#include "testing/fake_platform_services.h"
#include "thread/thread_model.h"
#include "window_application.h"
#include "window_items.h"

namespace {

using qv::testing::click;
using qv::testing::findItem;
using qv::testing::named;

// The delegate of the thread list that shows the message with this text,
// when it is made.
QQuickItem* messageEntry(QQuickItem* list, const QString& text) {
    return findItem(list, [&](QQuickItem* item) {
        const QVariant model = item->property("model");
        auto* roles = model.value<QObject*>();
        return roles && item->parentItem() && roles->property("text").toString() == text &&
               roles->property("messageKey").isValid();
    });
}

// Runs the event loop until `done` holds, at most `bound` milliseconds. (The
// QTRY macros report to QTest, which a GoogleTest test does not hear.)
bool waitFor(const std::function<bool()>& done, int bound = 20000) { return QTest::qWaitFor(done, bound); }

bool inView(QQuickItem* list, QQuickItem* item) {
    if (!item) return false;
    const QPointF top = item->mapToItem(list, QPointF(0, 0));
    return top.y() + item->height() > 0 && top.y() < list->height();
}

TEST(ThreadJourney, AConversationOpensAtItsNewestMessageAndLoadsEarlierPages) {
    qv::AppFolders& folders = qv::AppFolders::shared();
    ASSERT_TRUE(folders.claimWorkRoot());
    const QString backup = folders.backupRoot() + "/thread-phone";
    const std::string command = std::string(QV_FIXTURE_BACKUP_TOOL) + " --thread '" + backup.toStdString() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    qv::WindowApplication app(folders, std::make_unique<qv::FakePlatformServices>());
    QQuickWindow* window = app.load();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(qv::testing::showWindow(window));

    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = findItem(window->contentItem(), [&](QQuickItem* item) {
                                  return item->objectName() == QLatin1String("backupRow") &&
                                         item->property("path").toString() == backup;
                              })) != nullptr; }));
    QTest::qWait(50);
    click(window, row);

    // The conversation list of the opened backup, its first conversation
    // selected on a later turn; then Ann's conversation chosen.
    ASSERT_TRUE(waitFor([&] {
        auto* opened = app.appModel().selectedSession();
        return opened && opened->thread() != nullptr;
    }));
    QQuickItem* ann = nullptr;

    ASSERT_TRUE(waitFor([&] { return (ann = findItem(window->contentItem(), [](QQuickItem* item) {
                                  return item->property("title").toString() == QLatin1String("Ann Archer") &&
                                         item->property("idText").isValid();
                              })) != nullptr; }));
    click(window, ann);
    qv::SessionModel* session = app.appModel().selectedSession();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitFor([&] {
        return session->thread() && session->thread()->title() == QLatin1String("Ann Archer") &&
               session->thread()->loadedCount() == 200;
    })) << (session->thread() ? session->thread()->title().toStdString() + " " +
                                    std::to_string(session->thread()->loadedCount())
                              : std::string("no thread"));
    qv::ThreadModel* thread = session->thread();

    // The newest message is in view.
    QQuickItem* list = nullptr;
    ASSERT_TRUE(waitFor([&] { return (list = named(window, QStringLiteral("threadList"))) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return inView(list, messageEntry(list, QStringLiteral("message 449"))); }));

    // Up to the pager as a reader goes there (a click in the thread, then
    // Home), once the pane has settled at its end; Load Earlier brings the
    // 200 messages before.
    QTest::qWait(200);
    click(window, list);
    QTest::keyClick(window, Qt::Key_Home);
    QQuickItem* pager = nullptr;
    ASSERT_TRUE(waitFor([&] { return (pager = named(window, QStringLiteral("pager"))) != nullptr; }));
    ASSERT_TRUE(waitFor([&] {
        const QPointF centre = pager->mapToScene(QPointF(pager->width() / 2, pager->height() / 2));
        return centre.y() > 0 && centre.y() < window->height();
    }));
    QTest::qWait(50);
    click(window, pager);
    ASSERT_TRUE(waitFor([&] { return thread->loadedCount() == 400; })) << thread->loadedCount();
    ASSERT_TRUE(waitFor([&] { return inView(list, messageEntry(list, QStringLiteral("message 250"))); }));
    EXPECT_TRUE(thread->hasEarlier());

    app.shutdown(std::chrono::seconds(20));
}

}  // namespace
