// Start-to-first-frame timing for the window's benchmarks. The benchmark
// starts this same program again in a child role, bound to two CPUs; the
// child builds the window and writes one byte to a pipe at its first frame
// that counts.
#pragma once

#include <QCoreApplication>
#include <QQuickWindow>
#include <chrono>
#include <functional>
#include <optional>
#include <sched.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// In the child: writes the byte to `reportFd` and quits at the first frame
// swapped once `ready` holds.
inline void reportFirstFrame(QQuickWindow* window, int reportFd, std::function<bool()> ready = [] { return true; }) {
    QObject::connect(window, &QQuickWindow::frameSwapped, QCoreApplication::instance(),
                     [reportFd, ready = std::move(ready)] {
                         static bool reported = false;
                         if (reported || !ready()) return;
                         reported = true;
                         const char byte = 1;
                         (void)!::write(reportFd, &byte, 1);
                         QCoreApplication::quit();
                     },
                     Qt::QueuedConnection);
}

// In the benchmark: starts the program as `name` with the pipe's descriptor
// in `fdVariable` and the other variables set, and gives the seconds from
// the start to the child's report; nothing when it reported no frame.
inline std::optional<double> secondsToFirstFrame(const char* name, const char* fdVariable,
                                                 const std::vector<std::pair<const char*, std::string>>& variables = {}) {
    int report[2];
    if (::pipe(report) != 0) return std::nullopt;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        CPU_SET(0, &cpus);
        CPU_SET(1, &cpus);
        ::sched_setaffinity(0, sizeof cpus, &cpus);
        ::setenv(fdVariable, std::to_string(report[1]).c_str(), 1);
        for (const auto& [variable, value] : variables) ::setenv(variable, value.c_str(), 1);
        ::execl("/proc/self/exe", name, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(report[1]);
    char byte = 0;
    const bool framed = ::read(report[0], &byte, 1) == 1;
    const auto framedAt = std::chrono::steady_clock::now();
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!framed) return std::nullopt;
    return std::chrono::duration<double>(framedAt - started).count();
}
