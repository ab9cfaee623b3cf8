// The practice viewer on a practice of 10,000 patients (each with an enciphered note, and the
// sample practice's charts among them): the chart of a patient opened by a click on the patient's
// line, timed until the window has painted it; beside it the same objects loaded and deciphered
// without a window. Goal: under 100 ms from the click to the painted window. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
// The practice is built once and kept in "$TMPDIR/kv-bench-viewer-<uid>"; each run brings the
// kept file up to the model as dbbuilder would, then works on a copy.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/BenchFolders.h"
#include "bench/BenchPractice.h"
#include "bench/OffscreenBench.h"
#include "bench/ViewerPractice.h"
#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/Model.h"
#include "Core/Model/History/HistoryManager.h"
#include "Platform/Persistence/Schema.h"
#include "Session.h"
#include "ViewerWindow.h"
#include "Tools/demodata/SamplePractice.h"
#include "tests/fixtures/TempFolder.h"

namespace kp = kv::persistence;
namespace fs = std::filesystem;

namespace {

// The two sample patients whose charts are opened in turn, so every click opens a new chart.
constexpr const char* kOpened[] = {"Turner", "Keller"};

// The run: a copy of the kept practice, signed in as the sample doctor, the main window shown.
class Run {
public:
    static Run& Get() {
        if (!current) current.reset(new Run);
        return *current;
    }
    // Ends the run while the application still exists (the window needs it).
    static void End() { current.reset(); }
    ~Run() {
        window_.reset();
        session_.reset();
        kv::FinalizeModelModule();
    }
    kv::viewer::Session& Session() { return *session_; }
    kv::viewer::ViewerWindow& Window() { return *window_; }
    const std::string& PatientId(int which) const { return ids_[which]; }

private:
    Run() {
        kvbench::PointModelAt(folder_.Path());
        kv::InitializeModelModule();
        const fs::path kept = kvbench::KeptViewerPractice();
        const fs::path file = folder_.Path() / kept.filename();
        fs::copy_file(kept, file, fs::copy_options::overwrite_existing);
        std::string error;
        session_ = kv::viewer::Session::Open(file.string(), "hmarsh", "demo-doctor", error);
        if (!session_) throw std::runtime_error(error);
        for (int i = 0; i < 2; ++i) ids_[i] = session_->FindPatients(kOpened[i]).at(0)->Id();
        window_ = std::make_unique<kv::viewer::ViewerWindow>(*session_);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get())) throw std::runtime_error("the viewer's window was not shown");
    }

    static inline std::unique_ptr<Run> current;
    kv::testing::TempFolder folder_{"kv-bench-viewer-run-"};
    std::unique_ptr<kv::viewer::Session> session_;
    std::unique_ptr<kv::viewer::ViewerWindow> window_;
    std::string ids_[2];
};

// Clicks the line of the patient found by the search and paints the window; the chart opened.
const kv::viewer::PatientChart& ClickPatient(kv::viewer::ViewerWindow& window, const char* search) {
    window.Search(search);
    QListWidget& list = window.Patients();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(0)).center());
    window.repaint();
    return window.OpenChart();
}

// From the click on the patient's line to the painted window. Arg 0: the two sample patients in
// turn (every tab filled); arg 1: the patient of a thousand documents, the window taken back to a
// sample patient between the timed clicks.
void BM_OpenChartInWindow(benchmark::State& state) {
    Run& run = Run::Get();
    kv::viewer::ViewerWindow& window = run.Window();
    const bool longChart = state.range(0) != 0;
    int next = 0;
    std::size_t documents = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int which = next++ % 2;
        if (longChart) ClickPatient(window, kOpened[0]);
        const char* search = longChart ? kvbench::kLongChartLastName : kOpened[which];
        window.Search(search);
        QListWidget& list = window.Patients();
        const QPoint line = list.visualItemRect(list.item(0)).center();
        QApplication::processEvents();
        state.ResumeTiming();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, line);
        window.repaint();
        state.PauseTiming();
        const auto& chart = window.OpenChart();
        documents = chart.documents.size();
        if (!chart.patient || (!longChart && chart.patient->Id() != run.PatientId(which)) ||
            (longChart && documents != static_cast<std::size_t>(kvbench::kLongChartDocuments)))
            state.SkipWithError("the click did not open the patient's chart");
        state.ResumeTiming();
    }
    state.SetLabel(longChart ? "1,000 documents" : "sample patients");
    state.counters["patients"] = kvbench::kViewerPracticePatients;
    state.counters["documents"] = static_cast<double>(documents);
}
BENCHMARK(BM_OpenChartInWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same chart's objects loaded by the same queries, every note deciphered, no window.
void BM_LoadChartWithoutWindow(benchmark::State& state) {
    Run& run = Run::Get();
    int next = 0;
    std::size_t documents = 0;
    for (auto _ : state) {
        const kv::viewer::PatientChart chart = run.Session().Chart(run.PatientId(next++ % 2));
        std::size_t characters = 0;
        for (const kv::TNotes* note : chart.notes) characters += note->GetNote().size();
        benchmark::DoNotOptimize(characters);
        documents = chart.documents.size();
    }
    state.counters["patients"] = kvbench::kViewerPracticePatients;
    state.counters["documents"] = static_cast<double>(documents);
}
BENCHMARK(BM_LoadChartWithoutWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A search by the start of a last name that 1,110 of the practice's patients share ("No. 1"),
// answered up to the viewer's list limit, and one by a name only the sample patient has.
void BM_SearchPatients(benchmark::State& state) {
    Run& run = Run::Get();
    const char* text = state.range(0) == 0 ? "No. 1" : "Turner";
    std::size_t found = 0;
    for (auto _ : state) found = run.Session().FindPatients(text).size();
    state.SetLabel(text);
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchPatients)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return kvbench::RunOffscreenBenchmarks(argc, argv, [] { Run::End(); }); }
