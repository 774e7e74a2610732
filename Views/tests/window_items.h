// Finding and pressing items of the real window, for the journey tests.
#pragma once

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace qv::testing {

// The first item at or below `root`, depth first, for which `wanted` holds.
inline QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& wanted) {
    if (wanted(root)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, wanted)) return found;
    return nullptr;
}

// The visible item of the window with this object name.
inline QQuickItem* named(QQuickWindow* window, const QString& name) {
    return findItem(window->contentItem(), [&](QQuickItem* item) { return item->objectName() == name && item->isVisible(); });
}

// A left click at the item's centre.
inline void click(QQuickWindow* window, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// Shows the window at the size of a first start; true once it is exposed.
inline bool showWindow(QQuickWindow* window) {
    window->resize(1280, 800);
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// The journey programs' entry: every folder the window uses lies in a
// temporary folder of its own, on the offscreen platform.
inline int runJourneyTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "HOME"})
        ::setenv(name, (home.path() + "/" + name).toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace qv::testing
