// The demo database of the run command: demodata fills a new demo database from the builder with
// the sample practice once, refuses any other database and a filled one, and the file keeps the
// enciphered texts enciphered.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/Platform/Firebird/TempDatabase.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/RunCachedFile.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/process/ProgramProcess.h"

namespace {

namespace fs = std::filesystem;

class DemoDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::fb::testing::PointEngineAtTempFolder();
        // As the run command does: the builder's program makes the demo database first.
        Build({"--demo"});
    }
    // The builder's program with those options makes the database. It runs once per test run and
    // options, on the embedded engine, and each test takes a copy of its closed file.
    void Build(const std::vector<std::string>& options) {
        std::string name = "dbbuilder-program";
        for (const std::string& option : options) name += option;
        kv::testing::CopyRunCachedFile(
            name + ".fdb",
            [&](const fs::path& path) {
                std::vector<std::string> arguments = options;
                arguments.push_back(path.string());
                std::string output;
                if (RunTool(DBBUILDER_PROGRAM, arguments, output) != 0) throw std::runtime_error("dbbuilder: " + output);
            },
            folder.Path() / "Morvane.fdb");
    }
    std::string Connection() const { return kv::fb::testing::TestConnection(folder.Path() / "Morvane.fdb").connection; }

    int RunDemoData(std::string& output) { return Run(DEMODATA_PROGRAM, output, {"--with-known-logins"}); }
    // Runs a tool on the database; its exit code, its output in output.
    int Run(const fs::path& tool, std::string& output, std::vector<std::string> options = {}) {
        options.push_back(Connection());
        return RunTool(tool, options, output);
    }
    int RunTool(const fs::path& tool, const std::vector<std::string>& arguments, std::string& output) {
        const fs::path log = folder.Path() / "tool.out";
        kv::testing::ProgramProcess program(tool, arguments,
                                            {"KESTROVIA_REGISTRY_MACHINE=" + (folder.Path() / "machine.reg").string(),
                                             "KESTROVIA_REGISTRY_USER=" + (folder.Path() / "user.reg").string()},
                                            log);
        const std::optional<int> code = program.WaitForExit(std::chrono::seconds(120));
        output = kv::testing::ReadFileBytes(log);
        return code.value_or(-1);
    }

    // The first column of every row (the engine lets one process at a time open the file, so
    // the connection is closed again before demodata runs).
    std::vector<std::string> Column(const std::string& sql) {
        return Statements({sql});
    }
    // Runs the statements in one transaction; the first column of every row of the last.
    std::vector<std::string> Statements(const std::vector<std::string>& sqls) {
        kv::fb::Database database(kv::fb::testing::TestConnection(folder.Path() / "Morvane.fdb"));
        database.Open();
        kv::fb::Transaction transaction(database);
        transaction.Start();
        std::vector<std::string> values;
        for (const std::string& sql : sqls) {
            kv::fb::Statement statement(database, transaction);
            statement.Prepare(sql);
            statement.Execute();
            values.clear();
            if (statement.IsSelect())
                while (statement.Fetch()) values.push_back(statement.GetString(0));
        }
        transaction.Commit();
        return values;
    }

    // Rows per table of the sample practice.
    std::vector<int> Counts() {
        std::vector<int> counts;
        for (const char* table : {"Respondent", "Creator", "SecondUser", "Questionnaire", "RespondentAnswer", "Answer",
                                  "Notes", "Script", "VitalSigns", "Flagnote", "FlagnoteAttachments", "BaseDocumentHistory"})
            counts.push_back(std::stoi(Column(std::string("SELECT COUNT(*) FROM ") + table).at(0)));
        return counts;
    }

    kv::testing::TempFolder folder{"kv-demodata-"};
};

TEST_F(DemoDataTest, FillsANewDemoDatabaseOnceAndRefusesItOnceFilled) {
    std::string output;
    ASSERT_EQ(RunDemoData(output), 0) << output;
    EXPECT_NE(output.find("Added the sample practice to " + Connection()), std::string::npos) << output;
    // 4 patients, 2 users and 2 physicians; 2 logins; 1 questionnaire answered twice with 3
    // answers each; 6 notes (one written on a template), 4 prescriptions, 5 vital signs, 2 pop-up
    // notes with 1 attached file, 1 lab order, a picture and a PDF letter; one creation history per
    // document (22).
    const std::vector<int> expected = {4, 8, 2, 1, 2, 6, 6, 4, 5, 2, 1, 22};
    EXPECT_EQ(Counts(), expected);

    EXPECT_EQ(RunDemoData(output), 1) << output;
    EXPECT_NE(output.find("demodata: the database \"" + Connection() + "\" already holds users or patients"),
              std::string::npos)
        << output;
    EXPECT_EQ(Counts(), expected);
}

// Sample logins with published passwords go into no database but a new demo one: not into one the
// builder made without --demo (a new practice's), nor into a demo database that holds anyone.
TEST_F(DemoDataTest, RefusesEveryDatabaseButAnEmptyDemoOneAndWritesNothing) {
    const struct {
        const char* name;
        std::vector<std::string> builderOptions;
        std::vector<std::string> rows;
        std::string refusal;
    } cases[] = {
        {"a new practice database", {}, {}, "is not a demo database"},
        {"a demo database with a user", {"--demo"}, {"INSERT INTO Creator (Id, Class) VALUES ('U1', 'TCreator')"},
         "already holds users or patients"},
        {"a demo database with a workstation login", {"--demo"},
         {"INSERT INTO SecondUser (Id, Class) VALUES ('L1', 'TSecondUser')"}, "already holds users or patients"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(folder.Path() / "Morvane.fdb");
        Build(c.builderOptions);
        if (!c.rows.empty()) Statements(c.rows);
        const std::vector<int> before = Counts();
        std::string output;
        EXPECT_EQ(RunDemoData(output), 1) << output;
        EXPECT_NE(output.find("demodata: the database \"" + Connection() + "\" " + c.refusal), std::string::npos)
            << output;
        EXPECT_NE(output.find("nothing added"), std::string::npos) << output;
        EXPECT_EQ(Counts(), before);
    }
}

// The demo mark is given only to a database the builder creates, so an existing practice's
// database cannot be made to take the sample logins.
TEST_F(DemoDataTest, TheBuilderMarksNoExistingDatabaseAsADemoOne) {
    fs::remove(folder.Path() / "Morvane.fdb");
    Build({});
    std::string output;
    EXPECT_EQ(Run(DBBUILDER_PROGRAM, output, {"--demo"}), 1) << output;
    EXPECT_NE(output.find("--demo marks only a database it creates"), std::string::npos) << output;
    EXPECT_EQ(RunDemoData(output), 1) << output;
    EXPECT_NE(output.find("is not a demo database"), std::string::npos) << output;

    // A demo database stays one when the builder upgrades it again (the run command does).
    fs::remove(folder.Path() / "Morvane.fdb");
    Build({"--demo"});
    EXPECT_EQ(Run(DBBUILDER_PROGRAM, output, {"--demo"}), 0) << output;
    EXPECT_EQ(RunDemoData(output), 0) << output;
}

TEST_F(DemoDataTest, KnownLoginsGoOnlyWhereTheyAreAskedFor) {
    std::string output;
    EXPECT_EQ(Run(DEMODATA_PROGRAM, output), 1);
    EXPECT_NE(output.find("demodata: give --with-known-logins and one database"), std::string::npos) << output;
    EXPECT_EQ(Column("SELECT COUNT(*) FROM SecondUser"), std::vector<std::string>{"0"});
    EXPECT_EQ(Column("SELECT COUNT(*) FROM Creator"), std::vector<std::string>{"0"});
}

TEST_F(DemoDataTest, TheFileKeepsEncipheredTextsEnciphered) {
    std::string output;
    ASSERT_EQ(RunDemoData(output), 0) << output;
    const struct {
        const char* sql;
        const char* clear;
    } cases[] = {
        {"SELECT Note FROM Notes", "Fit for knee arthroscopy"},
        {"SELECT Note FROM Notes", "Incision clean"},
        {"SELECT InternalPassword FROM Creator WHERE InternalPassword IS NOT NULL", "demo-doctor"},
        {"SELECT InternalPassword FROM SecondUser", "demo-nurse"},
        {"SELECT InternalName FROM Answer", "Penicillin"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> values = Column(c.sql);
        ASSERT_FALSE(values.empty()) << c.sql;
        for (const std::string& value : values) {
            EXPECT_FALSE(value.empty()) << c.sql;
            EXPECT_EQ(value.find(c.clear), std::string::npos) << c.sql << " holds the clear text: " << value;
        }
    }
    // Plain columns are there to read.
    EXPECT_EQ(Column("SELECT Drug FROM Script ORDER BY Drug"),
              (std::vector<std::string>{"Co-amoxiclav", "Ibuprofen", "Lisinopril", "Salbutamol"}));
}

TEST_F(DemoDataTest, AMissingDatabaseIsAFailureWithItsName) {
    const fs::path missing = folder.Path() / "none" / "Missing.fdb";
    const fs::path log = folder.Path() / "missing.out";
    kv::testing::ProgramProcess program(DEMODATA_PROGRAM,
                                        {"--with-known-logins", kv::fb::testing::TestConnection(missing).connection}, {}, log);
    EXPECT_EQ(program.WaitForExit(std::chrono::seconds(60)).value_or(-1), 1);
    const std::string output = kv::testing::ReadFileBytes(log);
    EXPECT_NE(output.find("demodata: cannot fill the database"), std::string::npos) << output;
    EXPECT_NE(output.find("Missing.fdb"), std::string::npos) << output;
}

}  // namespace
