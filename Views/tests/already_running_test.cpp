// A start while another instance holds the work folder: the notice window
// shows its text, and its OK ends the start with code 1 without touching the
// running instance's folder.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "application_main.h"
#include "desktop/app_folders.h"
#include "window_items.h"

namespace {

using qv::testing::click;
using qv::testing::findItem;

QQuickWindow* shownWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isExposed()) return quick;
    return nullptr;
}

QStringList shownTexts(QQuickWindow* window) {
    QStringList texts;
    findItem(window->contentItem(), [&](QQuickItem* item) {
        if (item->isVisible() && item->inherits("QQuickText")) texts << item->property("text").toString();
        return false;
    });
    return texts;
}

TEST(AlreadyRunning, ASecondStartShowsTheNoticeAndEndsWhenItIsClosed) {
    QTemporaryDir bases;
    ASSERT_TRUE(bases.isValid());
    const qv::AppFolders::Bases folderBases{bases.path() + QStringLiteral("/data"), bases.path() + QStringLiteral("/cache")};
    qv::AppFolders running(folderBases);
    const QString kept = running.workRoot() + QStringLiteral("/opened-backup");
    ASSERT_TRUE(QDir().mkpath(kept));

    // What the notice shows, read once it is on screen; then its OK is pressed.
    QStringList texts;
    QString title;
    int waited = 0;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (++waited > 1000) {
            look.stop();
            QGuiApplication::exit(0);
            return;
        }
        QQuickWindow* window = shownWindow();
        QQuickItem* ok = window ? findItem(window->contentItem(), [](QQuickItem* item) {
            return item->inherits("QQuickAbstractButton") && item->property("text").toString() == QLatin1String("OK");
        })
                                : nullptr;
        if (!ok || ok->width() <= 0) return;
        look.stop();
        qv::testing::keepGlDriversLoaded();
        title = window->title();
        texts = shownTexts(window);
        click(window, ok);
    });
    look.start();

    // The start's own check, then what it shows.
    qv::AppFolders second(folderBases);
    ASSERT_FALSE(second.claimWorkRoot());
    EXPECT_EQ(qv::showAlreadyRunning(second), 1);
    look.stop();

    EXPECT_EQ(title, QStringLiteral("Quorvance"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Quorvance is already running."))) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Use its window; only one can run at a time.")))
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(QDir(kept).exists());
    EXPECT_TRUE(running.holdsWorkRoot());
}

}  // namespace
