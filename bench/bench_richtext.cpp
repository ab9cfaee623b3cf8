// Writing rich text whose fonts and colours come from stored text: a document with as many
// distinct fonts and colours as runs, and one large paragraph of bytes that each take four
// characters. Goal: linear in the document (60,000 fonts and a 1 MB paragraph well under a
// second; a look-up per run through the whole table took 8.4 s).
#include "Platform/RichText/Rtf.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using kv::richtext::CharFormat;
using kv::richtext::Color;
using kv::richtext::Document;

Document ManyFonts(int fonts) {
    Document doc;
    for (int i = 0; i < fonts; ++i)
        doc.AddText("x", CharFormat{"Font" + std::to_string(i), 20,
                                    Color{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 7},
                                    i % 2 == 0, false, false});
    doc.AddParagraph(std::string(1 << 20, '\xE9'));
    return doc;
}

void BM_WriteRtfManyFonts(benchmark::State& state) {
    const Document doc = ManyFonts(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kv::richtext::WriteRtf(doc));
}

BENCHMARK(BM_WriteRtfManyFonts)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
