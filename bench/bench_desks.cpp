// Many desks on one server: 1, 2, 4 and 8 client programs at once against a Firebird server, on a
// practice of 10,000 patients (the sample practice and patients with a note each). Each client
// signs in as the sample doctor, opens charts of random patients for a while, loaded as the
// practice viewer loads them (every note deciphered), and adds a note to every tenth chart, as
// the viewer adds one. Reported per count: charts per second of all desks together, notes added,
// conflicts met and retried; afterwards the notes of the round are counted in the database. Any
// error other than a retried conflict, or a note missing, ends the program with 1.
//
// Run by hand over a private server:
//
//   bash scripts/fbserver.sh build/bench/bench_desks [SECONDS_PER_COUNT]
//
// The practice is built once (embedded) and kept in "$TMPDIR/kv-bench-desks-<uid>"; each run
// brings it up to the model as dbbuilder would and works on a copy that the server opens.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFolders.h"
#include "bench/BenchPractice.h"
#include "bench/ViewerPractice.h"
#include "Core/Model/Model.h"
#include "Platform/Persistence/Schema.h"
#include "Session.h"
#include "Tools/demodata/SamplePractice.h"
#include "tests/Platform/Firebird/TestConnection.h"
#include "tests/fixtures/TempFolder.h"

extern char** environ;

namespace kp = kv::persistence;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLogin = "hmarsh";
constexpr const char* kPassword = "demo-doctor";
// A conflicting note is tried again this many times before the desk counts an error.
constexpr int kNoteAttempts = 10;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The name of the notes one round adds, so that they can be counted afterwards.
std::string NoteName(int round) { return "Desk round " + std::to_string(round); }

std::vector<std::string> PatientIds(kv::fb::Database& database) {
    std::vector<std::string> ids;
    kv::fb::Transaction transaction(database);
    transaction.Start();
    kv::fb::Statement statement(database, transaction);
    statement.Prepare("SELECT Id FROM Respondent");
    statement.Execute();
    while (statement.Fetch()) ids.push_back(statement.GetString(0));
    transaction.Commit();
    return ids;
}

struct DeskResult {
    long charts = 0, notes = 0, conflicts = 0, errors = 0;
    double seconds = 0;
};

// One desk: signs in, waits for the common start, then works until its time is up. Prints one line
// "charts N notes N conflicts N errors N seconds S" on standard output.
int Desk(const std::string& connection, int round, int desk, double seconds, long long startMillis) {
    kv::testing::TempFolder folder("kv-bench-desk-");
    kvbench::PointModelAt(folder.Path());
    kv::InitializeModelModule();
    DeskResult result;
    {
        std::string error;
        std::unique_ptr<kv::viewer::Session> session = kv::viewer::Session::Open(connection, kLogin, kPassword, error);
        if (!session) {
            std::cerr << "desk " << desk << ": " << error << "\n";
            return 1;
        }
        const std::vector<std::string> ids = PatientIds(session->Connector().GetDatabase());
        std::mt19937 random(static_cast<unsigned>(round * 100 + desk));
        std::uniform_int_distribution<std::size_t> pick(0, ids.size() - 1);
        const auto start = std::chrono::system_clock::time_point(std::chrono::milliseconds(startMillis));
        std::this_thread::sleep_until(start);
        const auto began = Clock::now();
        while (SecondsSince(began) < seconds) {
            const std::string& id = ids[pick(random)];
            try {
                kv::viewer::PatientChart chart = session->Chart(id);
                std::size_t characters = 0;
                for (const kv::TNotes* note : chart.notes) characters += note->GetNote().size();
                if (!chart.patient) throw std::runtime_error("patient " + id + " was not found");
                ++result.charts;
                if (result.charts % 10 != 0) continue;
                for (int attempt = 1;; ++attempt) {
                    try {
                        session->AddNote(*chart.patient, NoteName(round),
                                         "Desk " + std::to_string(desk) + " saw the chart (" + std::to_string(characters) +
                                             " characters of notes).");
                        ++result.notes;
                        break;
                    } catch (const kp::ConflictError& conflict) {
                        ++result.conflicts;
                        if (attempt == kNoteAttempts) throw;
                    }
                }
            } catch (const kp::ConflictError& conflict) {
                // A chart read while another desk wrote it: read again later.
                ++result.conflicts;
            } catch (const std::exception& failure) {
                ++result.errors;
                std::cerr << "desk " << desk << ": " << failure.what() << "\n";
            }
        }
        result.seconds = SecondsSince(began);
    }
    kv::FinalizeModelModule();
    std::cout << "charts " << result.charts << " notes " << result.notes << " conflicts " << result.conflicts << " errors "
              << result.errors << " seconds " << result.seconds << std::endl;
    return 0;
}

// Starts the desks of one round and gathers their lines.
std::vector<DeskResult> RunRound(const std::string& connection, int round, int desks, double seconds) {
    const long long startMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      (std::chrono::system_clock::now() + std::chrono::seconds(3 + desks)).time_since_epoch())
                                      .count();
    struct Child {
        pid_t pid;
        FILE* output;
    };
    std::vector<Child> children;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (int desk = 0; desk < desks; ++desk) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) throw std::runtime_error("cannot make a pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        const std::vector<std::string> arguments{self, "--desk", connection, std::to_string(round), std::to_string(desk),
                                                 std::to_string(seconds), std::to_string(startMillis)};
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        if (spawned != 0) throw std::runtime_error("cannot start a desk");
        children.push_back({pid, fdopen(pipeEnds[0], "r")});
    }
    std::vector<DeskResult> results;
    for (Child& child : children) {
        DeskResult result;
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, child.output) != nullptr;
        std::fclose(child.output);
        int status = 0;
        waitpid(child.pid, &status, 0);
        if (!read || std::sscanf(line, "charts %ld notes %ld conflicts %ld errors %ld seconds %lf", &result.charts,
                                 &result.notes, &result.conflicts, &result.errors, &result.seconds) != 5 ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result.errors = std::max(result.errors, 1L);
        results.push_back(result);
    }
    return results;
}

long CountNotes(const std::string& connection, int round) {
    kv::fb::Database database(kv::fb::testing::TestSettings(connection));
    database.Open();
    kv::fb::Transaction transaction(database);
    transaction.Start();
    kv::fb::Statement statement(database, transaction);
    statement.Prepare("SELECT COUNT(*) FROM BaseDocument b JOIN Notes n ON n.Id = b.Id AND n.Class = b.Class WHERE b.Name = ?");
    statement.SetString(0, NoteName(round));
    statement.Execute();
    statement.Fetch();
    const long count = static_cast<long>(statement.GetInteger(0));
    statement.CloseCursor();
    transaction.Commit();
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 7 && std::string(argv[1]) == "--desk")
            return Desk(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]), std::atoll(argv[6]));
        const std::string server = kv::fb::testing::TestServer();
        if (server.empty() || argc > 2) {
            std::cerr << "usage: bash scripts/fbserver.sh " << argv[0] << " [SECONDS_PER_COUNT]\n";
            return 2;
        }
        const double seconds = argc == 2 ? std::atof(argv[1]) : 20;
        kv::testing::TempFolder folder("kv-bench-desks-run-");
        kvbench::PointModelAt(folder.Path());
        kv::InitializeModelModule();
        const fs::path kept = kvbench::KeptViewerPractice();
        const fs::path file = folder.Path() / kept.filename();
        fs::copy_file(kept, file, fs::copy_options::overwrite_existing);
        const std::string connection = server + ":" + file.string();

        bool sound = true;
        std::printf("%-6s %10s %8s %8s %10s %8s %12s\n", "desks", "charts/s", "charts", "notes", "conflicts", "errors",
                    "notes found");
        int round = 0;
        for (int desks : {1, 2, 4, 8}) {
            ++round;
            const std::vector<DeskResult> results = RunRound(connection, round, desks, seconds);
            DeskResult total;
            double rate = 0;
            for (const DeskResult& result : results) {
                total.charts += result.charts;
                total.notes += result.notes;
                total.conflicts += result.conflicts;
                total.errors += result.errors;
                if (result.seconds > 0) rate += static_cast<double>(result.charts) / result.seconds;
            }
            const long found = CountNotes(connection, round);
            std::printf("%-6d %10.1f %8ld %8ld %10ld %8ld %12ld\n", desks, rate, total.charts, total.notes,
                        total.conflicts, total.errors, found);
            std::fflush(stdout);
            sound = sound && total.errors == 0 && found == total.notes;
        }
        kv::FinalizeModelModule();
        return sound ? 0 : 1;
    } catch (const std::exception& failure) {
        std::cerr << argv[0] << ": " << failure.what() << "\n";
        return 1;
    }
}
