// Finding and pressing items of the real window, for the journey tests.
#pragma once

#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <functional>
#include <link.h>
#include <string>
#include <string_view>
#include <vector>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "process/qml_warning_watch.h"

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

// Mesa unloads its GL driver when the program closes its display, before the
// leak check at exit: what the driver left allocated could then not be named,
// and the driver's suppression rule would not apply. The drivers loaded now
// stay loaded to the end.
inline void keepGlDriversLoaded() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            const std::string_view name(info->dlpi_name ? info->dlpi_name : "");
            if (name.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(found)->emplace_back(name);
            return 0;
        },
        &drivers);
    for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Shows the window at the size of a first start and activates it, as a
// desktop does with a window that opens (without a window manager none is
// active until asked, and keys would go nowhere); true once it is active.
inline bool showWindow(QQuickWindow* window) {
    window->resize(1280, 800);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) return false;
    keepGlDriversLoaded();
    window->requestActivate();
    return QTest::qWaitForWindowActive(window);
}

// The journey programs' entry: every folder the window uses lies in a
// temporary folder of its own, on the platform QT_QPA_PLATFORM names
// (offscreen when none). A QML warning fails the test that was running, or
// the program when none was.
inline int runJourneyTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "HOME"})
        ::setenv(name, (home.path() + "/" + name).toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qv::QmlWarningWatch qmlWarnings([](const QString& warning) {
        if (::testing::UnitTest::GetInstance()->current_test_info())
            ADD_FAILURE() << "QML warning: " << warning.toStdString();
    });
    // Widgets for the folder chooser's dialog.
    QApplication app(argc, argv);
    const int failed = RUN_ALL_TESTS();
    return failed != 0 || !qmlWarnings.warnings().isEmpty() ? 1 : 0;
}

}  // namespace qv::testing
