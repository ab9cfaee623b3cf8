#pragma once
// The practice the viewer benchmarks and the many-desks program open: the sample practice, a
// patient with kLongChartDocuments documents, then patients with a note each until it holds
// kViewerPracticePatients. Built once and kept (the
// build takes minutes), brought up to the model's schema on every later use.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/BenchPractice.h"
#include "Core/Model/People/People.h"
#include "Platform/Persistence/Schema.h"
#include "Tools/demodata/SamplePractice.h"

namespace kvbench {

inline constexpr int kViewerPracticePatients = 10000;
// The patient of the long chart: notes, with vital signs and prescriptions among them.
inline constexpr const char* kLongChartLastName = "Longchart";
inline constexpr int kLongChartDocuments = 1000;

namespace viewer_practice {

namespace kp = kv::persistence;
namespace fs = std::filesystem;

constexpr int kPatientsPerTransaction = 200;
// Names the make-up of a kept practice; a change of what Build writes changes it.
constexpr const char* kLayout = "v2";

// Years of visits: every tenth document vital signs, every twentieth a prescription, the rest
// notes, a day apart.
inline void AddLongChart(kp::RelationalConnector& connector, kv::TCreator& doctor) {
    connector.StartTransaction();
    auto patient = kv::sample::AddPatient(connector, "Harold", kLongChartLastName, 18000);
    for (int i = 0; i < kLongChartDocuments; ++i) {
        if (i % 10 == 0) {
            kv::sample::VitalSignsValues vitals;
            vitals.height = 5.1;
            vitals.weight = 170 + i % 7;
            vitals.systolic = 120 + i % 15;
            vitals.diastolic = 80;
            vitals.pulse = 70;
            vitals.temperature = 98.4;
            vitals.date = 42000 + i;
            kv::sample::AddVitalSigns(doctor, *patient, vitals);
        } else if (i % 20 == 5) {
            kv::sample::AddPrescription(doctor, *patient,
                                        {"Amoxicillin", "500mg", "capsule", "3", 21, 0, "After meals"});
        } else {
            kv::sample::AddNote(doctor, *patient, "Visit " + std::to_string(i),
                                "Follow-up visit " + std::to_string(i) + "; blood pressure reviewed, no new complaints.");
        }
    }
    connector.CommitTransaction();
}

inline void Build(const fs::path& file) {
    const auto start = std::chrono::steady_clock::now();
    std::cerr << "Building a practice of " << kViewerPracticePatients << " patients in " << file
              << " (once; later runs reuse it)\n";
    const fs::path partial = file.string() + ".partial";
    fs::remove(partial);
    {
        kv::fb::Database database({partial.string(), "", ""});
        CreateModelDatabase(database);
        kp::RelationalConnector connector(database);
        kp::Connector::SetDefault(&connector);
        std::ostringstream progress;
        kv::sample::BuildDemoPractice(connector, progress);
        kp::Query doctors("select * from TCreator where LastName = 'Marsh'", &connector);
        auto doctor = doctors.OpenAs<kv::TCreator>().at(0);
        AddLongChart(connector, *doctor);
        for (int i = 5; i < kViewerPracticePatients; ++i) {
            if ((i - 5) % kPatientsPerTransaction == 0) connector.StartTransaction();
            auto patient = kv::sample::AddPatient(connector, "Patient", "No. " + std::to_string(i), 20000 + i % 20000);
            kv::sample::AddNote(*doctor, *patient, "Visit", "Seen for a routine check; no complaints.");
            if ((i - 4) % kPatientsPerTransaction == 0 || i + 1 == kViewerPracticePatients) connector.CommitTransaction();
            if ((i + 1) % 500 == 0)
                std::cerr << "  " << (i + 1) << " / " << kViewerPracticePatients << " patients ("
                          << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()
                          << " s)\n";
        }
        doctor.Reset();
        kp::Connector::SetDefault(nullptr);
    }
    fs::rename(partial, file);
}

inline void Upgrade(const fs::path& file) {
    kv::fb::Database database({file.string(), "", ""});
    database.Open();
    kv::fb::Transaction transaction(database);
    transaction.Start();
    for (const std::string& change : kp::SchemaBuilder().Build(database, transaction))
        std::cerr << "  " << file.filename().string() << ": " << change << "\n";
    if (transaction.InTransaction()) transaction.Commit();
}

}  // namespace viewer_practice

// The kept practice, built when missing and brought up to the schema otherwise. Callers work on a
// copy of it.
inline std::filesystem::path KeptViewerPractice() {
    const std::filesystem::path kept = KeptFolder("viewer") / ("practice-" + std::to_string(kViewerPracticePatients) + "-" +
                                                                viewer_practice::kLayout + ".fdb");
    if (std::filesystem::exists(kept))
        viewer_practice::Upgrade(kept);
    else
        viewer_practice::Build(kept);
    return kept;
}

}  // namespace kvbench
