// A practice built through the model at three sizes (100, 1,000 and 10,000 patients with 20
// enciphered notes each, a pop-up note, and one of each record beside the documents that names
// the patient): loading one patient's notes by object query and deciphering them, and
// disposing one patient with all of its records. Goal: the cost per patient stays flat as the
// practice grows, which holds only while every column those statements filter on is indexed: the
// "scanned_rows" counter (rows read by table scans per patient, from the monitoring tables) must
// not grow with the practice. Last, the check for references to missing objects over the whole
// practice.
//
// Building a practice takes long, so each size is built once and kept in
// "$TMPDIR/kv-bench-practice-<uid>"; each run first brings the kept file up to the model as
// dbbuilder would (new tables, columns and indexes: an index added to the model takes effect at
// once), then works on a copy, so disposals never wear the kept file down.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFolders.h"
#include "bench/BenchPractice.h"
#include "Core/Model/Model.h"
#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Persistence.h"
#include "Platform/Persistence/ReferenceCheck.h"
#include "Platform/Persistence/Schema.h"
#include "Tools/demodata/SamplePractice.h"
#include "tests/fixtures/TempFolder.h"

namespace kp = kv::persistence;
namespace fs = std::filesystem;

namespace {

constexpr int kNotesPerPatient = 20;
// Patients stored per transaction while a practice is built.
constexpr int kPatientsPerTransaction = 100;
// Patients whose notes the load benchmark reads in turn, and patients the dispose benchmark takes.
constexpr int kLoadedPatients = 50;
constexpr int kDisposals = 20;
constexpr const char* kDoctorId = "BENCH-DOCTOR";
constexpr const char* kLoginId = "BENCH-LOGIN";

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Names the make-up of a kept practice; a change of what BuildPractice writes changes it.
constexpr const char* kPracticeLayout = "v3";

std::string NoteText(int patient, int note) {
    return "Visit " + std::to_string(note + 1) + " of patient " + std::to_string(patient) +
           ": complains of intermittent headache for three days, worse in the evening. No fever, no "
           "visual disturbance. Blood pressure 128/82, neurological examination normal. Advised "
           "fluids, regular meals and paracetamol as needed; review in two weeks if not better.";
}

// One patient with its chart, stored in the connector's current transaction.
kp::Handle<kv::TRespondent> AddChart(kp::Connector& connector, kv::TCreator& doctor, kv::TSecondUser& login,
                                     int number) {
    auto patient = kv::sample::AddPatient(connector, "Patient", "No. " + std::to_string(number), 20000 + number % 20000);
    for (int n = 0; n < kNotesPerPatient; ++n)
        kv::sample::AddNote(doctor, *patient, "Visit " + std::to_string(n + 1), NoteText(number, n));
    kv::sample::AddPopupNote(doctor, *patient, login, "Recall", "Recall for the blood pressure review.");
    kv::sample::AddChartRecords(connector, *patient);
    return patient;
}

// Builds a practice of that many patients into file, through the model.
void BuildPractice(const fs::path& file, int patients) {
    const auto start = Clock::now();
    std::cerr << "Building a practice of " << patients << " patients x " << kNotesPerPatient << " notes in " << file
              << " (once; later runs reuse it)\n";
    const fs::path partial = file.string() + ".partial";
    fs::remove(partial);
    {
        kv::fb::Database database({partial.string(), "", ""});
        kvbench::CreateModelDatabase(database);
        kp::RelationalConnector connector(database);
        auto doctor = kp::Create<kv::TCreator>(&connector);
        doctor->SetId(kDoctorId);
        doctor->SetFirstName("Bench");
        doctor->SetLastName("Doctor");
        doctor->Store();
        auto login = kp::Create<kv::TSecondUser>(&connector);
        login->SetId(kLoginId);
        login->SetName("bench");
        login->Store();
        int reported = 0;
        for (int i = 0; i < patients; ++i) {
            if (i % kPatientsPerTransaction == 0) connector.StartTransaction();
            AddChart(connector, *doctor, *login, i);
            if ((i + 1) % kPatientsPerTransaction == 0 || i + 1 == patients) connector.CommitTransaction();
            const int percent = (i + 1) * 100 / patients;
            if (percent >= reported + 10) {
                reported = percent;
                std::cerr << "  " << (i + 1) << " / " << patients << " patients (" << static_cast<int>(SecondsSince(start))
                          << " s)\n";
            }
        }
        login.Reset();
        doctor.Reset();
    }
    fs::rename(partial, file);
    std::cerr << "Built the practice of " << patients << " patients in " << static_cast<int>(SecondsSince(start)) << " s\n";
}

// Brings a kept practice up to the model, as dbbuilder does.
void UpgradePractice(const fs::path& file) {
    kv::fb::Database database({file.string(), "", ""});
    database.Open();
    kv::fb::Transaction transaction(database);
    transaction.Start();
    const std::vector<std::string> changes = kp::SchemaBuilder().Build(database, transaction);
    if (transaction.InTransaction()) transaction.Commit();
    for (const std::string& change : changes) std::cerr << "  " << file.filename().string() << ": " << change << "\n";
}

// The run's temporary folder, the model started once.
const fs::path& RunFolder() {
    static kv::testing::TempFolder folder("kv-bench-practice-run-");
    static const bool started = [] {
        kvbench::PointModelAt(folder.Path());
        kv::InitializeModelModule();
        return true;
    }();
    (void)started;
    return folder.Path();
}

// One practice of the run: a copy of the kept file, opened with the model's connector.
class Practice {
public:
    static Practice& Of(int patients) {
        RunFolder();  // first, so the folder outlives the practices' files
        static std::map<int, std::unique_ptr<Practice>> practices;
        std::unique_ptr<Practice>& practice = practices[patients];
        if (!practice) practice.reset(new Practice(patients));
        return *practice;
    }

    kp::RelationalConnector& Connector() { return *connector_; }
    kv::fb::Database& Database() { return *database_; }
    kv::TCreator& Doctor() { return *doctor_; }
    int Patients() const { return patients_; }
    // Patients the load benchmark reads, spread over the first half of the practice.
    const std::vector<std::string>& LoadedIds() const { return loadedIds_; }
    // The next patient to dispose, from the second half.
    // The next patient to dispose. Replacements join the end of the queue, so repetitions of a
    // benchmark never meet a patient that an earlier one disposed.
    std::string NextDisposal() {
        std::string id = disposalIds_.front();
        disposalIds_.pop_front();
        return id;
    }
    // Keeps the practice's size: one new patient with its notes in place of a disposed one.
    void AddReplacement() {
        connector_->StartTransaction();
        auto patient = AddChart(*connector_, *doctor_, *login_, patients_ + added_++);
        connector_->CommitTransaction();
        disposalIds_.push_back(patient->Id());
    }

private:
    explicit Practice(int patients) : patients_(patients) {
        const fs::path& run = RunFolder();
        const fs::path kept = kvbench::KeptFolder("practice") / ("practice-" + std::to_string(patients) + "-" + kPracticeLayout + ".fdb");
        if (fs::exists(kept))
            UpgradePractice(kept);
        else
            BuildPractice(kept, patients);
        const fs::path file = run / kept.filename();
        fs::copy_file(kept, file, fs::copy_options::overwrite_existing);
        database_ = std::make_unique<kv::fb::Database>(kv::fb::ConnectionSettings{file.string(), "", ""});
        database_->Open();
        connector_ = std::make_unique<kp::RelationalConnector>(*database_);
        doctor_ = kp::Retrieve<kv::TCreator>(kDoctorId, connector_.get());
        login_ = kp::Retrieve<kv::TSecondUser>(kLoginId, connector_.get());
        if (!doctor_ || !login_) throw std::runtime_error("the practice in " + kept.string() + " has no doctor or login");
        std::vector<std::string> ids;
        {
            kv::fb::Transaction transaction(*database_);
            transaction.Start();
            kv::fb::Statement statement(*database_, transaction);
            statement.Prepare("SELECT Id FROM Respondent ORDER BY Id");
            statement.Execute();
            while (statement.Fetch()) ids.push_back(statement.GetString(0));
        }
        if (static_cast<int>(ids.size()) != patients)
            throw std::runtime_error("the practice in " + kept.string() + " holds " + std::to_string(ids.size()) +
                                     " patients, not " + std::to_string(patients));
        const std::size_t half = ids.size() / 2;
        for (int i = 0; i < kLoadedPatients; ++i) loadedIds_.push_back(ids[i * half / kLoadedPatients]);
        for (int i = 0; i < kDisposals; ++i) disposalIds_.push_back(ids[half + i * half / kDisposals]);
    }

    int patients_;
    int added_ = 0;
    std::unique_ptr<kv::fb::Database> database_;
    std::unique_ptr<kp::RelationalConnector> connector_;
    kp::Handle<kv::TCreator> doctor_;
    kp::Handle<kv::TSecondUser> login_;
    std::vector<std::string> loadedIds_;
    std::deque<std::string> disposalIds_;
};

// The user at the desk, as a host program sets it (disposals remove that user's group links).
class DeskUser {
public:
    explicit DeskUser(kv::TCreator& user) { kv::SetCurrentCreator(&user); }
    ~DeskUser() { kv::SetCurrentCreator(nullptr); }
};

// (a) One patient's notes by object query, every note deciphered.
void BM_LoadPatientNotes(benchmark::State& state) {
    Practice& practice = Practice::Of(static_cast<int>(state.range(0)));
    DeskUser desk(practice.Doctor());
    std::size_t next = 0;
    const std::int64_t readsBefore = kv::sample::ScannedRows(practice.Database());
    for (auto _ : state) {
        const std::string& patient = practice.LoadedIds()[next++ % practice.LoadedIds().size()];
        kp::Query query("select * from TNotes where Respondent = :Respondent", &practice.Connector());
        query.SetParam("Respondent", patient);
        std::size_t characters = 0;
        const auto notes = query.OpenAs<kv::TNotes>();
        for (const auto& note : notes) characters += note->GetNote().size();
        benchmark::DoNotOptimize(characters);
        if (notes.size() != kNotesPerPatient || characters == 0) state.SkipWithError("a patient's notes did not load");
    }
    state.counters["patients"] = practice.Patients();
    state.counters["scanned_rows"] = static_cast<double>(kv::sample::ScannedRows(practice.Database()) - readsBefore) /
                                     static_cast<double>(state.iterations());
}
BENCHMARK(BM_LoadPatientNotes)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// (b) One patient disposed with all of its records; a new patient takes its place untimed.
void BM_DisposePatient(benchmark::State& state) {
    Practice& practice = Practice::Of(static_cast<int>(state.range(0)));
    DeskUser desk(practice.Doctor());
    std::int64_t scanned = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t readsBefore = kv::sample::ScannedRows(practice.Database());
        state.ResumeTiming();
        auto patient = kp::Retrieve<kv::TRespondent>(practice.NextDisposal(), &practice.Connector());
        if (!patient) {
            state.SkipWithError("the patient to dispose is gone");
            break;
        }
        const int documents = kv::sample::DisposePatientRecords(*patient);
        if (documents != kNotesPerPatient + 1) state.SkipWithError("not every document of the patient was disposed");
        patient.Reset();
        state.PauseTiming();
        scanned += kv::sample::ScannedRows(practice.Database()) - readsBefore;
        practice.AddReplacement();
        state.ResumeTiming();
    }
    state.counters["patients"] = practice.Patients();
    state.counters["scanned_rows"] = static_cast<double>(scanned) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DisposePatient)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(kDisposals)->Unit(benchmark::kMillisecond);

// (c) The check for references to missing objects (dbbuilder --check-data) over the whole
// practice, in a transaction of its own. Goal: under 30 s for 10,000 patients.
void BM_CheckData(benchmark::State& state) {
    Practice& practice = Practice::Of(static_cast<int>(state.range(0)));
    const kp::ReferenceCheck check;
    std::size_t dangling = 0;
    for (auto _ : state) {
        kv::fb::Transaction transaction(practice.Database());
        transaction.Start();
        dangling = check.Run(practice.Database(), transaction).size();
        transaction.Rollback();
    }
    if (dangling != 0) state.SkipWithError("the practice holds references to missing objects");
    state.counters["patients"] = practice.Patients();
    state.counters["references"] = static_cast<double>(check.Places().size());
}
BENCHMARK(BM_CheckData)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
