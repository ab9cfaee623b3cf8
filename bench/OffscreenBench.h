#pragma once
// The main function of a benchmark program that shows Qt widgets: the offscreen platform unless
// QT_QPA_PLATFORM says otherwise, one application for every benchmark, and a last step for what
// must end while the application still exists (windows).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <cstdlib>
#include <functional>

namespace kvbench {

inline int RunOffscreenBenchmarks(int argc, char** argv, const std::function<void()>& beforeTheApplicationEnds = {}) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeTheApplicationEnds) beforeTheApplicationEnds();
    return 0;
}

}  // namespace kvbench
