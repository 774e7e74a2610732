// Runs the registered benchmarks inside a QGuiApplication on the offscreen
// platform, with configuration, cache and data folders of their own that
// are removed at the end, so that no run reads or leaves the user's files.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QTemporaryDir>

inline int run_window_benchmarks(int argc, char** argv) {
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        ::setenv(name, (home.path() + "/" + name).toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
