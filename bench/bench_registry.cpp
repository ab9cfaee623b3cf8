// Hive files far larger than settings need, as a hostile or unlucky file may be: 80,000 values in
// one key and 60,000 sibling keys. Goal: each parses in under a second (every value and key is
// found by name in logarithmic time), and writes back in about the same.
#include <benchmark/benchmark.h>

#include <string>

#include "Platform/Registry/RegFile.h"

namespace {

using kv::registry::ParseRegFile;
using kv::registry::RegKey;
using kv::registry::Root;
using kv::registry::WriteRegFile;

std::string ValuesInOneKey(int count) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Many]\r\n";
    for (int i = 0; i < count; ++i) text += "\"Value" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\r\n";
    return text;
}

std::string SiblingKeys(int count) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int i = 0; i < count; ++i) text += "[HKEY_CURRENT_USER\\Software\\Many\\Key" + std::to_string(i) + "]\r\n\r\n";
    return text;
}

void Parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(ParseRegFile(text, "bench.reg", Root::CurrentUser));
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}

void Write(benchmark::State& state, const std::string& text) {
    const RegKey tree = ParseRegFile(text, "bench.reg", Root::CurrentUser);
    for (auto _ : state) benchmark::DoNotOptimize(WriteRegFile(tree, Root::CurrentUser));
}

void BM_Parse80000ValuesInOneKey(benchmark::State& state) { Parse(state, ValuesInOneKey(80000)); }
void BM_Parse60000SiblingKeys(benchmark::State& state) { Parse(state, SiblingKeys(60000)); }
void BM_Write80000ValuesInOneKey(benchmark::State& state) { Write(state, ValuesInOneKey(80000)); }
void BM_Write60000SiblingKeys(benchmark::State& state) { Write(state, SiblingKeys(60000)); }

BENCHMARK(BM_Parse80000ValuesInOneKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse60000SiblingKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write80000ValuesInOneKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write60000SiblingKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
