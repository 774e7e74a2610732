// Runs the registered benchmarks inside a QGuiApplication on the offscreen
// platform, with configuration, cache and data folders of their own that
// are removed at the end, so that no run reads or leaves the user's files.
// `prepare` runs once the application exists, before the first benchmark.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <functional>

#include "look/app_fonts.h"
#include "look/scene_drawing.h"

inline int run_window_benchmarks(int argc, char** argv, const std::function<void()>& prepare = {}) {
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        ::setenv(name, (home.path() + "/" + name).toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (prepare) prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// For benchmarks that show the window's views: US English, the program's
// fonts and its way of drawing, as the application has them. A program that shows views imports
// the models' QML module itself (Q_IMPORT_QML_PLUGIN(Quorvance_ModelsPlugin)).
inline void prepare_views() {
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    qv::drawWindowsInSoftware();
    qv::loadAppFonts();
}
