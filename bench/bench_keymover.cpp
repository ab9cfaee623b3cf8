// Moving the suite's settings key with 20,000 values, beside the least any change of that hive
// costs: reading it and rewriting it once. Goal: the move within twice the read and rewrite.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>

#include "Platform/Registry/Registry.h"
#include "Programs/keymover/Mover.h"
#include "tests/fixtures/SettingsHive.h"
#include "tests/fixtures/TempFolder.h"

namespace {

using kv::registry::Root;
using kv::registry::TRegistry;

constexpr int kValues = 20000;

class HiveFixture {
public:
    HiveFixture() : file_((dir_.Path() / "user.reg").string()), text_(kv::testing::SettingsHiveText("HKEY_CURRENT_USER", kValues)) {
        ::setenv("KESTROVIA_REGISTRY_USER", file_.c_str(), 1);
    }
    // A fresh copy of the hive as keymover finds it.
    void Reset() const { std::ofstream(file_, std::ios::binary | std::ios::trunc) << text_; }

private:
    kv::testing::TempFolder dir_{"kv_bench_keymover."};
    std::string file_;
    std::string text_;
};

void BM_MoveSettings20000Values(benchmark::State& state) {
    HiveFixture hive;
    for (auto _ : state) {
        state.PauseTiming();
        hive.Reset();
        state.ResumeTiming();
        kv::keymover::MoveSettings(Root::CurrentUser);
    }
    TRegistry check(Root::CurrentUser);
    if (!check.KeyExists("\\SOFTWARE\\Tarvolen\\Kestrovia") || check.KeyExists("\\SOFTWARE\\Tarvolen\\Morvane.Net"))
        state.SkipWithError("the settings were not moved");
}
BENCHMARK(BM_MoveSettings20000Values)->Unit(benchmark::kMillisecond);

// The same hive read and written back once, with a single value changed.
void BM_ReadAndRewriteSameHive(benchmark::State& state) {
    HiveFixture hive;
    for (auto _ : state) {
        state.PauseTiming();
        hive.Reset();
        state.ResumeTiming();
        TRegistry registry(Root::CurrentUser);
        registry.OpenKey("\\SOFTWARE\\Tarvolen\\Other", false);
        registry.WriteString("Stays", "changed");
    }
}
BENCHMARK(BM_ReadAndRewriteSameHive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
