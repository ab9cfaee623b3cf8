// A practice built through the model at four sizes (100, 1,000, 10,000 and 100,000 patients with
// 20 enciphered notes each, a pop-up note, and one of each record beside the documents that names
// the patient): loading one patient's notes by object query and deciphering them, and
// disposing one patient with all of its records. Goal: the cost per patient stays flat as the
// practice grows (at 100,000 within 1.3 times the cost at 1,000), which holds only while every
// column those statements filter on is indexed: the "scanned_rows" counter (rows read by table
// scans per patient, from the monitoring tables) must not grow with the practice. Then the
// patient search by the start of a last name that about 1 % of the practice shares, its 50
// listed patients loaded (goal: under 50 ms at 100,000). Last, the check for references to
// missing objects over the whole practice (dbbuilder --check-data; goal: under 60 s at 100,000).
//
// Building a practice takes long (the largest, hours on two cores), so each size is built once
// and kept in "$TMPDIR/kv-bench-practice-<uid>", with a progress line while it is built; each run
// first brings the kept file up to the model as dbbuilder would (new tables, columns and indexes:
// an index added to the model takes effect at once), then works on a copy, so disposals never
// wear the kept file down. KV_BENCH_LARGEST_PRACTICE (a number of patients) leaves out the sizes
// above it, e.g. to skip the 100,000-patient practice until it has been built.
#include <benchmark/benchmark.h>
#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchFolders.h"
#include "bench/BenchPractice.h"
#include "Core/Model/Model.h"
#include "Core/Model/People/PatientSearch.h"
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

// Forced writes of a database file: off while a practice is built, since a build cut short starts
// again from nothing (with them on, building waits on the disk for most of its time); on again
// before the practice is kept, so the benchmarks on its copies write as a practice's database does.
void SetForcedWrites(const fs::path& file, bool on) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    auto add = [&](int tag, const std::string& value) {
        dpb += static_cast<char>(tag);
        dpb += static_cast<char>(value.size());
        dpb += value;
    };
    add(isc_dpb_user_name, "SYSDBA");
    add(isc_dpb_config, "Providers = Engine12");
    add(isc_dpb_force_write, std::string(1, on ? '\1' : '\0'));
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    const std::string name = file.string();
    isc_attach_database(status, 0, name.c_str(), &handle, static_cast<short>(dpb.size()), dpb.data());
    if (status[0] == 1 && status[1] != 0) throw std::runtime_error("cannot set the forced writes of " + name);
    isc_detach_database(status, &handle);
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
        SetForcedWrites(partial, false);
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
        // A line per percent (at least one a minute at the largest size), with the time left.
        int reported = 0;
        for (int i = 0; i < patients; ++i) {
            if (i % kPatientsPerTransaction == 0) connector.StartTransaction();
            AddChart(connector, *doctor, *login, i);
            if ((i + 1) % kPatientsPerTransaction == 0 || i + 1 == patients) connector.CommitTransaction();
            const int percent = static_cast<int>(static_cast<std::int64_t>(i + 1) * 100 / patients);
            if (percent > reported) {
                reported = percent;
                const double elapsed = SecondsSince(start);
                std::cerr << "  " << (i + 1) << " / " << patients << " patients (" << static_cast<int>(elapsed)
                          << " s, about " << static_cast<int>(elapsed * (patients - i - 1) / (i + 1)) << " s left)\n";
            }
        }
        login.Reset();
        doctor.Reset();
    }
    SetForcedWrites(partial, true);
    fs::rename(partial, file);
    std::cerr << "Built the practice of " << patients << " patients in " << static_cast<int>(SecondsSince(start)) << " s\n";
}

// The practice sizes of a run: each up to KV_BENCH_LARGEST_PRACTICE when it is set.
std::vector<int> Sizes() {
    const char* largest = std::getenv("KV_BENCH_LARGEST_PRACTICE");
    const long limit = largest && *largest ? std::atol(largest) : 100000;
    std::vector<int> sizes;
    for (int patients : {100, 1000, 10000, 100000})
        if (patients <= limit) sizes.push_back(patients);
    return sizes;
}

void PracticeSizes(benchmark::internal::Benchmark* benchmark) {
    for (int patients : Sizes()) benchmark->Arg(patients);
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
BENCHMARK(BM_LoadPatientNotes)->Apply(PracticeSizes)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_DisposePatient)->Apply(PracticeSizes)->Iterations(kDisposals)->Unit(benchmark::kMillisecond);

// (c) The patient search by the start of a last name: "No. 12" starts the last names of about 1.1 %
// of a practice as built, at every size (No. 12, 120-129, 1200-1299, ...), "No. 1" those of about
// 11 %; the search loads the first 50 of them in name order, as the viewer lists them.
// "statements" counts the statements the connector ran for one search.
void BM_SearchPatients(benchmark::State& state) {
    Practice& practice = Practice::Of(static_cast<int>(state.range(0)));
    const std::string digits = state.range(1) == 0 ? "12" : "1";
    constexpr std::size_t kListed = 50;
    // Counted in the database: disposals have replaced patients by new ones meanwhile.
    std::size_t matching = 0;
    {
        kv::fb::Transaction transaction(practice.Database());
        transaction.Start();
        kv::fb::Statement count(practice.Database(), transaction);
        count.Prepare("SELECT COUNT(*) FROM Author a JOIN Respondent r ON r.Id = a.Id AND r.Class = a.Class "
                      "WHERE a.LastName STARTING WITH ?");
        count.SetString(0, "No. " + digits);
        count.Execute();
        count.Fetch();
        matching = static_cast<std::size_t>(count.GetInteger(0));
        count.CloseCursor();
        transaction.Commit();
    }
    std::size_t found = 0;
    std::uint64_t statements = 0;
    for (auto _ : state) {
        const std::uint64_t before = practice.Connector().StatementsRun();
        const auto patients = kv::FindPatients(practice.Connector(), "No. " + digits, kListed);
        statements = practice.Connector().StatementsRun() - before;
        found = patients.size();
        if (found != std::min(kListed, matching))
            state.SkipWithError("the search did not list the patients it should");
    }
    state.counters["patients"] = practice.Patients();
    state.SetLabel("No. " + digits);
    state.counters["matching"] = static_cast<double>(matching);
    state.counters["listed"] = static_cast<double>(found);
    state.counters["statements"] = static_cast<double>(statements);
}
// Each practice size with the narrow prefix (0) and the wide one (1).
void SearchCases(benchmark::internal::Benchmark* benchmark) {
    for (int patients : Sizes())
        for (int wide : {0, 1}) benchmark->Args({patients, wide});
}
BENCHMARK(BM_SearchPatients)->Apply(SearchCases)->Unit(benchmark::kMillisecond);

// (d) The check for references to missing objects (dbbuilder --check-data) over the whole
// practice, in a transaction of its own. Goal: under 30 s for 10,000 patients, under 60 s for
// 100,000.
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
BENCHMARK(BM_CheckData)->Apply(PracticeSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
