// The read-only rich-text view showing stored text a host cannot vouch for: a megabyte without a
// space, a megabyte of ordinary words, and a short note shown after the long word (the view
// replaced the long word's layout before it laid out the short note). Goal: each under a second
// on the offscreen platform; a megabyte without a space took a minute before such a run was
// broken anywhere. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <string>

#include "Platform/RichText/RichTextView.h"
#include "bench/OffscreenBench.h"

namespace {

const std::string kShortNote = "Incision clean and dry, no redness. Next check in one week.";

std::string Text(int kind) {
    if (kind == 0) return std::string(1 << 20, 'x');
    std::string words;
    while (words.size() < (1u << 20)) words += "clean and dry ";
    return words;
}

void Show(kv::richtext::RichTextView& view, const std::string& text) {
    view.Editor().Clear();
    view.Editor().InsertText(text);
    view.Editor().Format();
    benchmark::DoNotOptimize(view.Layout().size());
}

// Arg 0: a megabyte without a space; 1: a megabyte of words; 2: the short note after the long word.
void BM_ShowStoredText(benchmark::State& state) {
    kv::richtext::RichTextView view;
    view.resize(900, 600);
    const int kind = static_cast<int>(state.range(0));
    const std::string text = Text(kind == 1 ? 1 : 0);
    for (auto _ : state) {
        if (kind == 2) {
            state.PauseTiming();
            Show(view, text);
            state.ResumeTiming();
            Show(view, kShortNote);
        } else {
            Show(view, text);
        }
    }
    state.SetLabel(kind == 0 ? "1 MB without a space" : kind == 1 ? "1 MB of words" : "short note after the long word");
}
BENCHMARK(BM_ShowStoredText)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return kvbench::RunOffscreenBenchmarks(argc, argv); }
