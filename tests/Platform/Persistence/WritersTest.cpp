// Several programs on one database, and a program killed in the middle of a transaction. The
// other programs are real processes (store_worker); several writers need the server pass
// (scripts/fbserver.sh), since the embedded engine lets one process at a time open a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Persistence.h"
#include "tests/Platform/Persistence/TestModel.h"
#include "tests/Platform/Firebird/TempDatabase.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace fbt = kv::fb::testing;

// One store_worker process with a line-based conversation over its standard input and output.
class Worker {
public:
    explicit Worker(const std::vector<std::string>& arguments) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[0]);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::close(fromChild[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(KV_STORE_WORKER));
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(KV_STORE_WORKER, argv.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = ::fdopen(toChild[1], "w");
        out_ = ::fdopen(fromChild[0], "r");
    }
    ~Worker() {
        if (in_) std::fclose(in_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    // The next line the worker printed; empty at its end.
    std::string ReadLine() {
        char buffer[4096];
        if (!std::fgets(buffer, sizeof buffer, out_)) return {};
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    void WriteLine(const std::string& line) {
        std::fputs((line + "\n").c_str(), in_);
        std::fflush(in_);
    }
    void Kill() { ::kill(pid_, SIGKILL); }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

// Runs a worker to its end and returns its last line.
std::string RunWorker(const std::vector<std::string>& arguments) {
    Worker worker(arguments);
    std::string line, last;
    while (!(line = worker.ReadLine()).empty()) last = line;
    EXPECT_EQ(worker.Wait(), 0) << last;
    return last;
}

class WritersTest : public ::testing::Test {
protected:
    void SetUp() override {
        fbt::PointEngineAtTempFolder();
        ASSERT_EQ(RunWorker({Connection(), "schema"}), "built");
    }
    std::string Connection() const { return fbt::TestConnection(folder.Path() / "writers.fdb").connection; }

    // Rows of a query, read by this process in a transaction of its own.
    std::vector<std::vector<std::string>> Select(const std::string& sql) {
        kv::fb::Database database(fbt::TestConnection(folder.Path() / "writers.fdb"));
        database.Open();
        kv::fb::Transaction transaction(database);
        transaction.Start();
        std::vector<std::vector<std::string>> rows;
        {
            kv::fb::Statement statement(database, transaction);
            statement.Prepare(sql);
            statement.Execute();
            while (statement.Fetch()) {
                std::vector<std::string> row;
                for (int i = 0; i < statement.ColumnCount(); ++i) row.push_back(statement.GetString(i));
                rows.push_back(row);
            }
        }
        transaction.Commit();
        return rows;
    }
    int Count(const std::string& sql) { return std::stoi(Select(sql).at(0).at(0)); }

    // The lines of "gfix -v -full" that count errors, and its exit code; all its output when it
    // fails. Page warnings (pages the killed transaction had allocated and nobody uses now) are not
    // errors: the engine reuses them. A server may still be undoing the killed program's work when
    // validation starts, so a refused start is tried again for a while.
    std::string ValidationErrors() {
        std::string all;
        for (int attempt = 0; attempt < 40; ++attempt) {
            const std::string command = "gfix -v -full " + Connection() + " 2>&1; echo \"exit $?\"";
            FILE* pipe = ::popen(command.c_str(), "r");
            std::string errors;
            all.clear();
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe)) {
                const std::string line = buffer;
                all += line;
                if (line.find("errors\t:") != std::string::npos || line.rfind("exit ", 0) == 0) errors += line;
            }
            ::pclose(pipe);
            if (errors == "exit 0\n") return errors;
            if (all.find("errors\t:") != std::string::npos) break;  // validation ran and found errors
            ::usleep(250 * 1000);
        }
        return all;
    }

    kv::testing::TempFolder folder{"kv-writers-"};
};

TEST_F(WritersTest, TwoProgramsStoringOneObjectGiveOneStoreAndOneConflict) {
    if (fbt::TestServer().empty()) GTEST_SKIP() << "several programs on one database need the server pass";
    ASSERT_EQ(RunWorker({Connection(), "own", "P", "1"}), "done");
    for (int round = 1; round <= 3; ++round) {
        const int countBefore = Count("select UpdateCount from Person where Id = 'P-1'");
        Worker first({Connection(), "rename", "P-1", "first " + std::to_string(round)});
        Worker second({Connection(), "rename", "P-1", "second " + std::to_string(round)});
        ASSERT_EQ(first.ReadLine(), "ready");
        ASSERT_EQ(second.ReadLine(), "ready");
        first.WriteLine("go");
        second.WriteLine("go");
        const std::string a = first.ReadLine(), b = second.ReadLine();
        const int codeA = first.Wait(), codeB = second.Wait();
        // Exactly one store wins; the other is told of the conflict and changes nothing.
        ASSERT_TRUE((a == "stored") != (b == "stored")) << "round " << round << ": " << a << " / " << b;
        const std::string& loser = a == "stored" ? b : a;
        EXPECT_EQ(loser.rfind("conflict ", 0), 0u) << loser;
        EXPECT_EQ(std::min(codeA, codeB), 0);
        EXPECT_EQ(std::max(codeA, codeB), 3);
        const auto row = Select("select Name, UpdateCount from Person where Id = 'P-1'").at(0);
        EXPECT_EQ(row[0], (a == "stored" ? "first " : "second ") + std::to_string(round));
        EXPECT_EQ(std::stoi(row[1]), countBefore + 1);
    }
}

TEST_F(WritersTest, ARowHeldByAnOpenTransactionIsAConflictAtOnce) {
    namespace kp = kv::persistence;
    kvtest::RegisterTestModel();
    ASSERT_EQ(RunWorker({Connection(), "own", "L", "1"}), "done");
    kv::fb::Database firstDatabase(fbt::TestConnection(folder.Path() / "writers.fdb"));
    kv::fb::Database secondDatabase(fbt::TestConnection(folder.Path() / "writers.fdb"));
    firstDatabase.Open();
    secondDatabase.Open();
    kp::RelationalConnector first(firstDatabase), second(secondDatabase);
    auto mine = kp::Retrieve<kvtest::TPerson>("L-1", &first);
    auto theirs = kp::Retrieve<kvtest::TPerson>("L-1", &second);
    ASSERT_TRUE(mine && theirs);

    first.StartTransaction();
    mine->SetName("held");
    mine->Store();  // the row is now locked by the open transaction
    second.StartTransaction();
    theirs->SetName("waiting");
    EXPECT_THROW(theirs->Store(), kp::ConflictError);
    second.RollbackTransaction();
    first.CommitTransaction();
    EXPECT_EQ(Select("select Name, UpdateCount from Person where Id = 'L-1'").at(0),
              (std::vector<std::string>{"held", "2"}));
}

TEST_F(WritersTest, EightProgramsStoringTheirOwnObjectsLoseNothing) {
    if (fbt::TestServer().empty()) GTEST_SKIP() << "several programs on one database need the server pass";
    std::vector<std::unique_ptr<Worker>> workers;
    for (int w = 1; w <= 8; ++w)
        workers.push_back(std::make_unique<Worker>(std::vector<std::string>{Connection(), "own", "W" + std::to_string(w), "1000"}));
    for (auto& worker : workers) {
        const std::string line = worker->ReadLine();
        EXPECT_EQ(line, "done");
        EXPECT_EQ(worker->Wait(), 0) << line;
    }
    EXPECT_EQ(Count("select count(*) from Person"), 8000);
    EXPECT_EQ(Count("select count(distinct Id) from Person"), 8000);
    for (int w = 1; w <= 8; ++w) {
        const std::string prefix = "W" + std::to_string(w);
        // Every row is whole: its name and age belong to its own identifier.
        EXPECT_EQ(Count("select count(*) from Person where Id starting with '" + prefix + "-' and Name = '" + prefix +
                        " person ' || substring(Id from " + std::to_string(prefix.size() + 2) + ") and UpdateCount = 1"),
                  1000)
            << prefix;
    }
}

// Eight programs count one shared record up, each retrieving it afresh before every change and
// again after every conflict. Every retrieve finds the record (it exists all along), every
// failure is a conflict, and the count ends right: nothing is lost. The record is stored in two
// tables, so each retrieve reads a join while the others rewrite both rows.
TEST_F(WritersTest, EightProgramsCountingOneRecordAlwaysFindItAndLoseNoUpdate) {
    if (fbt::TestServer().empty()) GTEST_SKIP() << "several programs on one database need the server pass";
    constexpr int kPrograms = 8;
    constexpr int kTimes = 150;
    constexpr int kRounds = 4;
    {
        kv::fb::Database database(fbt::TestConnection(folder.Path() / "writers.fdb"));
        database.Open();
        kv::fb::Transaction transaction(database);
        transaction.Start();
        database.ExecuteImmediate(transaction,
                                  "insert into Person (Class, Id, UpdateCount, Name) values ('TEmployee', 'E-1', 1, 'shared')");
        database.ExecuteImmediate(transaction,
                                  "insert into Employee (Class, Id, UpdateCount, Grade) values ('TEmployee', 'E-1', 1, 0)");
        transaction.Commit();
    }
    int conflicts = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<Worker>> workers;
        for (int w = 0; w < kPrograms; ++w)
            workers.push_back(std::make_unique<Worker>(
                std::vector<std::string>{Connection(), "count", "E-1", std::to_string(kTimes)}));
        for (auto& worker : workers) ASSERT_EQ(worker->ReadLine(), "ready");
        for (auto& worker : workers) worker->WriteLine("go");
        for (auto& worker : workers) {
            const std::string line = worker->ReadLine();
            EXPECT_EQ(line.rfind("done ", 0), 0u) << line;
            if (line.rfind("done ", 0) == 0) conflicts += std::stoi(line.substr(5));
            EXPECT_EQ(worker->Wait(), 0) << line;
        }
        EXPECT_EQ(Count("select Grade from Employee where Id = 'E-1'"), round * kPrograms * kTimes);
        EXPECT_EQ(Count("select count(*) from Person"), 1) << "no second record was made";
    }
    std::printf("%d stores by %d programs in %d rounds met %d conflicts\n", kRounds * kPrograms * kTimes, kPrograms,
                kRounds, conflicts);
    EXPECT_GT(conflicts, 0) << "the programs never wrote at the same time: nothing here was tested";
}

TEST_F(WritersTest, AProgramKilledInsideATransactionLeavesOnlyWhatWasCommitted) {
    ASSERT_EQ(RunWorker({Connection(), "own", "C", "200"}), "done");
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 1; attempt <= 4; ++attempt) {
        // Somewhere between the first and the last hundred of the 10,000 objects.
        const int killAt = 100 * std::uniform_int_distribution<int>(1, 99)(random);
        Worker bulk({Connection(), "bulk", "B" + std::to_string(attempt), "10000"});
        std::string line;
        while ((line = bulk.ReadLine()) != "progress " + std::to_string(killAt))
            ASSERT_FALSE(line.empty() || line == "committed") << "the worker ended before it was killed: " << line;
        bulk.Kill();
        EXPECT_EQ(bulk.Wait(), 128 + SIGKILL);

        SCOPED_TRACE("attempt " + std::to_string(attempt) + ", killed after " + std::to_string(killAt) + " objects");
        EXPECT_EQ(Count("select count(*) from Person where Id starting with 'C-'"), 200);
        EXPECT_EQ(Count("select count(*) from Person where Id starting with 'B'"), 0);
        EXPECT_EQ(ValidationErrors(), "exit 0\n");
    }
    // The database takes new work afterwards.
    EXPECT_EQ(RunWorker({Connection(), "own", "D", "10"}), "done");
    EXPECT_EQ(Count("select count(*) from Person"), 210);
}

}  // namespace
