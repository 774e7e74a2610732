// Runs the models' GoogleTest tests: one QApplication on the offscreen
// platform for every test, with its user folders (settings, caches, data) in
// a temporary folder so that no test touches the developer's own.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace qv::testing {

inline int runModelTests(int& argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        const QByteArray path = (home.path() + "/" + name).toLocal8Bit();
        ::setenv(name, path.constData(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Widgets for the folder chooser's dialog.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace qv::testing
