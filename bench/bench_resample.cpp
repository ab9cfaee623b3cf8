// Scaling a 96 x 28 button face to a typical button (74 x 28) and to a wide one (300 x 40), per
// filter: a resize must stay far below a frame's time (16 ms) even with Lanczos3.
#include "Core/UI/Pictures.h"
#include "Core/UI/Resampler.h"

#include <benchmark/benchmark.h>

namespace {

void BM_Resample(benchmark::State& state) {
    const QImage face = kv::ButtonPicture("INACTIVELOPANDOWN");
    const auto filter = static_cast<kv::TResampleFilter>(state.range(0));
    const int width = static_cast<int>(state.range(1));
    const int height = static_cast<int>(state.range(2));
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::Resample(face, width, height, filter));
}

BENCHMARK(BM_Resample)
    ->ArgsProduct({{kv::rfBox, kv::rfTriangle, kv::rfLanczos3, kv::rfMitchell}, {74}, {28}})
    ->Args({kv::rfTriangle, 300, 40})
    ->Args({kv::rfLanczos3, 300, 40})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
