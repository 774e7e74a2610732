// The process's peak resident memory so far, for the benchmarks' counters.
#pragma once

#include <sys/resource.h>

inline double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
