// The practice viewer on a practice of 10,000 patients (each with an enciphered note, and the
// sample practice's charts among them): the chart of a patient opened by a click on the patient's
// line, timed until the window has painted it; beside it the same objects loaded and deciphered
// without a window. Goal: under 100 ms from the click to the painted window. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
// The practice is built once and kept in "$TMPDIR/kv-bench-viewer-<uid>"; each run brings the
// kept file up to the model as dbbuilder would, then works on a copy.
#include <benchmark/benchmark.h>
#include <stdlib.h>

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

constexpr int kPatients = 10000;
constexpr int kPatientsPerTransaction = 200;
// Names the make-up of a kept practice; a change of what BuildPractice writes changes it.
constexpr const char* kPracticeLayout = "v1";
// The two sample patients whose charts are opened in turn, so every click opens a new chart.
constexpr const char* kOpened[] = {"Turner", "Keller"};

// The sample practice, then patients with a note each until the practice holds kPatients.
void BuildPractice(const fs::path& file) {
    const auto start = std::chrono::steady_clock::now();
    std::cerr << "Building a practice of " << kPatients << " patients in " << file << " (once; later runs reuse it)\n";
    const fs::path partial = file.string() + ".partial";
    fs::remove(partial);
    {
        kv::fb::Database database({partial.string(), "", ""});
        kvbench::CreateModelDatabase(database);
        kp::RelationalConnector connector(database);
        kp::Connector::SetDefault(&connector);
        std::ostringstream progress;
        kv::sample::BuildDemoPractice(connector, progress);
        kp::Query doctors("select * from TCreator where LastName = 'Marsh'", &connector);
        auto doctor = doctors.OpenAs<kv::TCreator>().at(0);
        for (int i = 4; i < kPatients; ++i) {
            if ((i - 4) % kPatientsPerTransaction == 0) connector.StartTransaction();
            auto patient = kv::sample::AddPatient(connector, "Patient", "No. " + std::to_string(i), 20000 + i % 20000);
            kv::sample::AddNote(*doctor, *patient, "Visit", "Seen for a routine check; no complaints.");
            if ((i - 3) % kPatientsPerTransaction == 0 || i + 1 == kPatients) connector.CommitTransaction();
            if ((i + 1) % 1000 == 0)
                std::cerr << "  " << (i + 1) << " / " << kPatients << " patients ("
                          << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()
                          << " s)\n";
        }
        doctor.Reset();
        kp::Connector::SetDefault(nullptr);
    }
    fs::rename(partial, file);
}

void UpgradePractice(const fs::path& file) {
    kv::fb::Database database({file.string(), "", ""});
    database.Open();
    kv::fb::Transaction transaction(database);
    transaction.Start();
    for (const std::string& change : kp::SchemaBuilder().Build(database, transaction))
        std::cerr << "  " << file.filename().string() << ": " << change << "\n";
    if (transaction.InTransaction()) transaction.Commit();
}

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
        const fs::path kept = kvbench::KeptFolder("viewer") / ("practice-" + std::to_string(kPatients) + "-" + kPracticeLayout + ".fdb");
        if (fs::exists(kept))
            UpgradePractice(kept);
        else
            BuildPractice(kept);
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

// From the click on the patient's line to the painted window.
void BM_OpenChartInWindow(benchmark::State& state) {
    Run& run = Run::Get();
    kv::viewer::ViewerWindow& window = run.Window();
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int which = next++ % 2;
        window.Search(kOpened[which]);
        QListWidget& list = window.Patients();
        const QPoint line = list.visualItemRect(list.item(0)).center();
        QApplication::processEvents();
        state.ResumeTiming();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, line);
        window.repaint();
        state.PauseTiming();
        if (!window.OpenChart().patient || window.OpenChart().patient->Id() != run.PatientId(which))
            state.SkipWithError("the click did not open the patient's chart");
        state.ResumeTiming();
    }
    state.counters["patients"] = kPatients;
    state.counters["documents"] = static_cast<double>(window.OpenChart().documents.size());
}
BENCHMARK(BM_OpenChartInWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
    state.counters["patients"] = kPatients;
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

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Run::End();
    return 0;
}
