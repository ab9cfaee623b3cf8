/*
 * Tests dbbuilder, which builds, upgrades and checks a Firebird database against the classes
 * registered with the persistence model. It is driven two ways: in the same process through Run,
 * with string streams for standard output, error and input (RunTool), and as the built program
 * through the shell (DBBUILDER_PROGRAM, via std::system or popen). The DbBuilderTest fixture
 * points the engine at a temporary folder and registers a one-attribute class, so the model holds
 * a PatientCard table; Count and Execute each open their own connection to see or change what the
 * tool left. Across the tests, exit code 0 means built or agreeing, 1 a bad command line or a
 * database that cannot be reached, and 2 a database or data that differs from the model. Tests
 * that need the test server skip when none is configured.
 */
#include <gtest/gtest.h>
#include <ibase.h>
#include <iberror.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Persistence/Schema.h"
#include "Tools/dbbuilder/DbBuilder.h"
#include "tests/Platform/Firebird/TempDatabase.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/TempFolder.h"
#ifdef KV_HOLD_DATABASE
#include "tests/Platform/Firebird/HoldingProcess.h"
#endif

namespace kv::dbbuilder {
namespace {

// What one run of the tool gave back; RunProgram leaves err empty because it sends the program's
// error stream to /dev/null.
struct Result {
    int code;
    std::string out;
    std::string err;
};

// input plays the part of standard input, which --password-stdin reads; the empty default gives no
// password at all, and the PasswordStdinWithoutInput case depends on that.
Result RunTool(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(input);
    const int code = Run(arguments, out, err, in);
    return {code, out.str(), err.str()};
}

// A registered class of this test program stands in for the model.
const persistence::ClassMetadata& PatientClass() {
    // Function-local statics: the metadata lives as long as the test program, and the lambda below
    // runs once, so the class enters ClassRegistry once however many tests call PatientClass.
    static persistence::ClassMetadata metadata("TPatientCard", nullptr, nullptr, nullptr, nullptr);
    static const bool declared = [] {
        // The only model attribute here; the tests below show it becomes a nullable
        // PatientCard.Surname column of type VARCHAR(255).
        metadata.addAttribute("Surname", persistence::AttributeKind::String, "", nullptr);
        persistence::ClassRegistry::instance().add(metadata);
        return true;
    }();
    (void)declared;
    return metadata;
}

class DbBuilderTest : public ::testing::Test {
protected:
    // Order matters: the engine must point at the temporary folder before any database is opened,
    // and the class must be registered before Run reads the model.
    void SetUp() override {
        fb::testing::PointEngineAtTempFolder();
        PatientClass();
    }
    // Each test has its own temporary folder, so main.fdb does not exist until a test or the tool
    // creates it.
    std::string Path(const std::string& name = "main.fdb") const { return (folder.Path() / name).string(); }
    // The database as dbbuilder is given it: the file, or in the server pass the file on the test
    // server (the login then comes from ISC_USER / ISC_PASSWORD, as a site would give it).
    std::string Connection() const { return fb::testing::TestConnection(Path()).connection; }
    // Reads through a fresh connection, so it sees only what the tool committed; it expects one
    // row and returns its first column as an integer.
    std::int64_t Count(const std::string& sql) {
        fb::Database database(fb::testing::TestConnection(Path()));
        database.Open();
        fb::Transaction transaction(database);
        transaction.Start();
        fb::Statement st(database, transaction);
        st.Prepare(sql);
        st.Execute();
        EXPECT_TRUE(st.Fetch());
        return st.GetInteger(0);
    }
    // Commits before returning, so the next RunTool or Count sees the change.
    void Execute(const std::string& sql) {
        fb::Database database(fb::testing::TestConnection(Path()));
        database.Open();
        fb::Transaction transaction(database);
        transaction.Start();
        database.ExecuteImmediate(transaction, sql);
        transaction.Commit();
    }

    kv::testing::TempFolder folder{"kv-fbtest-"};
};

TEST_F(DbBuilderTest, CreatesTheDatabaseThenFindsItUpToDate) {
    const Result first = RunTool({Connection()});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_NE(first.out.find("Created table PatientCard"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("Created database " + Connection()), std::string::npos) << first.out;
    // Only a local file has a mode to read; a server connection names a path on the server.
    if (!fb::IsServerConnection(Connection())) {
        // Masking with perms::all keeps just the permission bits, which must be exactly 0600.
        EXPECT_EQ(std::filesystem::status(Path()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << "a new database file is its owner's alone";
    }
    EXPECT_EQ(Count("select count(*) from PatientCard where Surname is null"), 0);
    // The model's column takes text and may stay empty.
    Execute("insert into PatientCard (Class, Id) values ('TPatientCard', 'P1')");
    Execute("insert into PatientCard (Class, Id, Surname) values ('TPatientCard', 'P2', 'Grey')");
    EXPECT_EQ(Count("select count(*) from PatientCard where Surname is null"), 1);
    EXPECT_EQ(Count("select count(*) from PatientCard where Surname = 'Grey' and Id = 'P2'"), 1);
    Execute("delete from PatientCard");

    // The second run finds nothing to do and prints exactly one line, with no Created lines.
    const Result second = RunTool({Connection()});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "Database " + Connection() + " is up to date\n");
}

// Builds a table of an older model by hand: Class and Id only, with one row that must survive the
// upgrade.
TEST_F(DbBuilderTest, UpgradesAnExistingDatabase) {
    {
        fb::Database database(fb::testing::TestConnection(Path()));
        database.Create();
        fb::Transaction transaction(database);
        transaction.Start();
        database.ExecuteImmediate(transaction, "create table PatientCard (Class varchar(64), Id varchar(64))");
        // The table has to be committed before the insert can use it; CommitRetaining keeps the
        // same transaction open for that insert.
        transaction.CommitRetaining();
        database.ExecuteImmediate(transaction, "insert into PatientCard values ('TPatientCard', 'P1')");
        transaction.Commit();
    }
    const Result result = RunTool({Connection()});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find("Added column PatientCard.Surname VARCHAR(255)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Upgraded database " + Connection()), std::string::npos) << result.out;
    // The added column must not cost the existing row.
    EXPECT_EQ(Count("select count(*) from PatientCard where Id = 'P1'"), 1);
}

TEST_F(DbBuilderTest, CheckAgreesWithABuiltDatabaseAndChangesNothingElsewhere) {
    ASSERT_EQ(RunTool({Connection()}).code, 0);
    const Result agrees = RunTool({"--check", Connection()});
    EXPECT_EQ(agrees.code, 0) << agrees.err;
    // A freshly built database agrees exactly: one line, exit code 0.
    EXPECT_EQ(agrees.out, "Database " + Connection() + " agrees with the model\n");
}

TEST_F(DbBuilderTest, CheckListsWhatIsMissingOrDifferentAndLeavesItSo) {
    {
        fb::Database database(fb::testing::TestConnection(Path()));
        database.Create();
        fb::Transaction transaction(database);
        transaction.Start();
        // A table of an older version: Surname of another kind, UpdateCount missing, one row.
        database.ExecuteImmediate(transaction, "create table PatientCard (Class varchar(64), Id varchar(32), Surname integer)");
        transaction.CommitRetaining();
        database.ExecuteImmediate(transaction, "insert into PatientCard values ('TPatientCard', 'P1', 7)");
        transaction.Commit();
    }
    const Result check = RunTool({"--check", Connection()});
    // --check exits 2 when the database differs, not 1, which is kept for failures.
    EXPECT_EQ(check.code, 2) << check.err;
    // Each difference is its own line, indented two spaces; the model also expects a database
    // function ExtractDate, which this hand-made database lacks.
    for (const char* line : {"  Column PatientCard.Id is VARCHAR(32); the model has VARCHAR(64)\n",
                             "  Missing column PatientCard.UpdateCount INTEGER\n",
                             "  Column PatientCard.Surname is INTEGER; the model has VARCHAR(255)\n",
                             "  Missing function ExtractDate\n"})
        EXPECT_NE(check.out.find(line), std::string::npos) << line << "in:\n" << check.out;
    // The closing line gives the number of differences in brackets.
    EXPECT_NE(check.out.find("differs from the model ("), std::string::npos) << check.out;
    // Checking changed nothing: the same report again.
    EXPECT_EQ(RunTool({"--check", Connection()}).out, check.out);

    // Building adds and widens what it can, keeps the column of another kind with its row, and says so.
    const Result build = RunTool({Connection()});
    EXPECT_EQ(build.code, 0) << build.err;
    EXPECT_NE(build.out.find("Kept column PatientCard.Surname as INTEGER; the model has VARCHAR(255) (its rows are "
                             "left as they are)"),
              std::string::npos)
        << build.out;
    // The INTEGER column kept its kind, so the old row still holds 7.
    EXPECT_EQ(Count("select count(*) from PatientCard where Surname = 7 and Id = 'P1'"), 1);
    const Result after = RunTool({"--check", Connection()});
    // After building, only the difference the tool does not change is left: Id widened from 32 to
    // 64, UpdateCount and ExtractDate added, so the count falls from four to one.
    EXPECT_EQ(after.code, 2);
    EXPECT_EQ(after.out, "  Column PatientCard.Surname is INTEGER; the model has VARCHAR(255)\n"
                         "Database " + Connection() + " differs from the model (1 differences)\n");
}

// The class's rows live in a table the model no longer uses; the tool must name them and neither
// move nor delete them.
TEST_F(DbBuilderTest, RowsOfAClassWhoseStorageMovedAreReportedAndKept) {
    {
        fb::Database database(fb::testing::TestConnection(Path()));
        database.Create();
        fb::Transaction transaction(database);
        transaction.Start();
        // An older version stored patient cards in a table of another name.
        database.ExecuteImmediate(transaction,
                                  "create table Patients (Class varchar(64), Id varchar(64), UpdateCount integer, "
                                  "Surname varchar(255))");
        transaction.CommitRetaining();
        database.ExecuteImmediate(transaction, "insert into Patients values ('TPatientCard', 'P1', 1, 'Ames')");
        transaction.Commit();
    }
    // The table name is reported as the database stores it, upper case, for a name created
    // unquoted.
    const std::string moved =
        "Rows of class TPatientCard stay in table PATIENTS; the model now stores TPatientCard in table PatientCard";
    const Result build = RunTool({Connection()});
    EXPECT_EQ(build.code, 0) << build.err;
    // While building, the line ends in a note that the rows are left; the check below prints it
    // without that note.
    EXPECT_NE(build.out.find("  " + moved + " (they are left as they are)\n"), std::string::npos) << build.out;
    EXPECT_NE(build.out.find("Created table PatientCard"), std::string::npos) << build.out;
    // The old row is still in Patients and the new PatientCard table starts empty: nothing is
    // copied across.
    EXPECT_EQ(Count("select count(*) from Patients where Id = 'P1' and Surname = 'Ames'"), 1);
    EXPECT_EQ(Count("select count(*) from PatientCard"), 0);

    const Result check = RunTool({"--check", Connection()});
    EXPECT_EQ(check.code, 2) << check.err;
    // The moved storage counts as one difference, so --check keeps exiting 2 after a build.
    EXPECT_EQ(check.out, "  " + moved + "\nDatabase " + Connection() + " differs from the model (1 differences)\n");
}

TEST_F(DbBuilderTest, CheckOfAMissingDatabaseFails) {
    const Result result = RunTool({"--check", Connection()});
    EXPECT_EQ(result.code, 1);
    // The reason goes to the error stream with the tool's name first; standard output stays empty.
    EXPECT_NE(result.err.find("dbbuilder: "), std::string::npos);
    EXPECT_EQ(result.out, "");
}

// One bad command line: name becomes the test's name, message is a part of the text the error
// stream must contain.
struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DbBuilderArguments : public ::testing::TestWithParam<FailureCase> {};

// Every rejected command line exits 1 and writes nothing to standard output.
TEST_P(DbBuilderArguments, FailWithAClearMessage) {
    const Result result = RunTool(GetParam().arguments);
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

// The last argument makes each case's name the test name; gtest needs these to be unique and made
// of letters, digits and underscores, which all eight are.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbBuilderArguments,
    ::testing::Values(FailureCase{"NoDatabase", {}, "dbbuilder: no database given"},
                      FailureCase{"UnknownOption", {"--force", "a.fdb"}, "unknown option --force"},
                      FailureCase{"TwoDatabases", {"a.fdb", "b.fdb"}, "more than one database given"},
                      FailureCase{"DemoWithCheck",
                                  {"--demo", "--check", "a.fdb"},
                                  "--demo creates a database and --check or --check-data changes nothing"},
                      FailureCase{"UserWithoutValue", {"a.fdb", "--user"}, "--user needs a value"},
                      FailureCase{"PasswordOnTheCommandLine",
                                  {"--password", "S3cret", "a.fdb"},
                                  "--password is not accepted: a command line is readable by every user"},
                      FailureCase{"PasswordStdinWithoutInput", {"--password-stdin", "a.fdb"}, "no password on standard input"},
                      FailureCase{"MissingFolder",
                                  {"/nonexistent-kestrovia-folder/main.fdb"},
                                  "the folder \"/nonexistent-kestrovia-folder\" does not exist"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(DbBuilderTest, HelpExplainsTheTool) {
    const Result result = RunTool({"--help"});
    EXPECT_EQ(result.code, 0);
    // rfind with position 0 only matches at the start, so this checks the output begins with the
    // usage line.
    EXPECT_EQ(result.out.rfind("Usage: dbbuilder [--user USER] [--password-stdin] [--demo | --check | --check-data] CONNECTION\n", 0), 0u);
    EXPECT_NE(result.out.find("host[/port]:path"), std::string::npos);
    EXPECT_NE(result.out.find("one snapshot (concurrency) transaction"), std::string::npos) << "how --check-data reads";
}

TEST_F(DbBuilderTest, AFolderInsteadOfAFileIsRefused) {
    // The temporary folder exists, so the refusal is about its kind, not a missing path.
    const Result result = RunTool({folder.Path().string()});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("is a folder, not a database file"), std::string::npos) << result.err;
}

#ifdef KV_HOLD_DATABASE
// The first run creates the database, so the second fails only because the helper process holds it
// open.
TEST_F(DbBuilderTest, DatabaseInUseByAnotherProgramIsNamed) {
    KV_SKIP_ON_TEST_SERVER();
    ASSERT_EQ(RunTool({Path()}).code, 0);
    fb::testing::HoldingProcess holder(KV_HOLD_DATABASE, Path());
    const Result result = RunTool({Path()});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("is in use by another program"), std::string::npos) << result.err;
}
#endif

TEST_F(DbBuilderTest, UnreachableServerFailsWithoutShowingThePassword) {
    // Port 1 on this machine refuses at once.
    const Result result =
        RunTool({"--user", "builder", "--password-stdin", "127.0.0.1/1:/data/main.fdb"}, "S3cret-Pa55\n");
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("dbbuilder: no database server answers for \"127.0.0.1/1:/data/main.fdb\""),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("S3cret-Pa55"), std::string::npos);
    EXPECT_EQ(result.out.find("S3cret-Pa55"), std::string::npos);
}

TEST_F(DbBuilderTest, WrongPasswordOnTheServerIsNamed) {
    if (fb::testing::TestServer().empty()) GTEST_SKIP() << "needs the test server (scripts/fbserver.sh)";
    // The database exists first, so the refused login is the only reason the second run can fail.
    ASSERT_EQ(RunTool({Connection()}).code, 0);
    const Result result = RunTool({"--password-stdin", Connection()}, "not-the-password\n");
    EXPECT_EQ(result.code, 1);
    // The whole error stream is compared: one prefixed line naming the connection.
    EXPECT_EQ(result.err, "dbbuilder: the server refused the user name or password for \"" + Connection() + "\"\n");
}

TEST_F(DbBuilderTest, MissingServerFolderIsNamed) {
    if (fb::testing::TestServer().empty()) GTEST_SKIP() << "needs the test server (scripts/fbserver.sh)";
    // The file sits in a folder that was never created, here given to the server by its path.
    const std::string connection = fb::testing::TestConnection(folder.Path() / "none" / "main.fdb").connection;
    const Result result = RunTool({connection});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "dbbuilder: the database \"" + connection + "\" or its folder does not exist\n");
}

TEST(DbBuilderMessages, RefusedLoginAndMissingFileAreNamed) {
    // DescribeFailure goes by the status codes: isc_login gives the refused-login message,
    // whatever the server's own text says.
    const fb::FirebirdError login("Your user name and password are not defined.", {isc_login});
    EXPECT_EQ(DescribeFailure(login, "db:/data/main.fdb"),
              "the server refused the user name or password for \"db:/data/main.fdb\"");
    // isc_io_error with isc_io_open_err and the system error ENOENT gives the does-not-exist
    // message.
    const fb::FirebirdError missing("I/O error during \"open\" operation", {isc_io_error, isc_io_open_err}, 0, ENOENT);
    EXPECT_EQ(DescribeFailure(missing, "db:/data/none.fdb"),
              "the database \"db:/data/none.fdb\" or its folder does not exist");
}

// Runs the built program; WIFEXITED guards against reading an exit code from a process that ended
// by a signal. Empty arguments mean no database, hence 1.
TEST(DbBuilderProgram, ExitCodes) {
    struct Case {
        std::string arguments;
        int code;
    } cases[] = {{"--help", 0}, {"", 1}, {"--bogus", 1}};
    for (const Case& c : cases) {
        const std::string command = std::string(DBBUILDER_PROGRAM) + " " + c.arguments + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << command;
    }
}

// Uses the program's own model, not the single class this test program registers.
TEST(DbBuilderProgram, BuildsTheModelsTablesAndTheSuiteTables) {
    fb::testing::PointEngineAtTempFolder();
    kv::testing::TempFolder temp("kv-fbtest-");
    const fb::ConnectionSettings settings = fb::testing::TestConnection(temp.Path() / "model.fdb");
    const std::string command = std::string(DBBUILDER_PROGRAM) + " " + settings.connection + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    fb::Database db(settings);
    db.Open();
    fb::Transaction transaction(db);
    transaction.Start();
    // Every statement runs in one transaction that is never committed, so the count lambda sees
    // the deletes in that same transaction.
    auto run = [&](const std::string& sql) {
        fb::Statement st(db, transaction);
        st.Prepare(sql);
        st.Execute();
    };
    auto count = [&](const std::string& table) {
        fb::Statement st(db, transaction);
        st.Prepare("select count(*) from " + table);
        st.Execute();
        EXPECT_TRUE(st.Fetch()) << table;
        return st.GetInteger(0);
    };
    // Rows for the deletes below to find.
    run("insert into CorrespondentInfo (Class, Id, EntityId) values ('TCorrespondentInfo', 'B1', 'E1')");
    run("insert into documentcorrespondentlink (Id, correspondententityid) values ('L1', 'E1')");
    run("insert into InsuranceRespondentLink (Class, Id, RespondentId, InsuranceId) "
        "values ('TInsuranceRespondentLink', 'K1', 'R1', 'I1')");
    // Statements the model and the suite's other programs run directly must find their tables and
    // columns, sent as they send them (values in double quotes where they use them).
    for (const char* sql : {"select count(*) from transitlog where isdelete = 1 and documentid = '' and "
                            "Correspondentid = '' and IPADRESS is null and status = 8",
                            "select count(*) from mvobjectgrouplink where mvobjectid = '' or groupid = '' or creatorid = ''",
                            "select count(*) from basegroup where class = '' and grouptype = 0 and Name = ''",
                            "select count(*) from TDeletedObject where LastUpdated is null",
                            "select count(*) from TransitLogGroup_Link where TransitLogID = ''",
                            "select count(*) from TransitLogGroup_Link where QuenbyGroupID = ''",
                            "select count(*) from ScheduleLastExecute where Id = '' and LastExecute is null",
                            "select *   from basegroup bg  where bg.class = 'TCorrespondentGroup'\n and bg.grouptype in (0)",
                            "select *   from basegroup bg  where bg.grouptype in (0, 2)    and bg.class = \"TBaseGroup\"",
                            "select ID from ServerOptions",
                            "select FileExt from FileToNotCompress",
                            "delete from FileToNotCompress",
                            "select count(*) from rdb$database where ExtractDate(cast('2024-05-06 10:30' as date)) is not null",
                            "select TransitLogID, QuenbyGroupID from TransitLogGroup_Link",
                            "select object1class, object1ID, object2class, object2ID from O2OLink",
                            "select documentid, respondentid, correspondententityid from documentcorrespondentlink",
                            "select ID from INDEXED_DOCUMENTS",
                            "select childid from ScriptConcept_Scripts",
                            "select class, grouptype, ID, Name from basegroup",
                            "select mvobjectid, groupid, creatorid from mvobjectgrouplink",
                            "select LastUpdated, ObjectClassName from TDeletedObject",
                            "select isdelete, documentid, Correspondentid, Id, IPADRESS, status from transitlog",
                            "delete from correspondentinfo where entityid = \"E1\"",
                            "delete from documentcorrespondentlink where correspondententityid = \"E1\"",
                            "delete from InsuranceRespondentLink where 1=1 and respondentid = \"R1\" and insuranceid = \"I1\""}) {
        // A throw means a statement found no table or column of the name it uses.
        EXPECT_NO_THROW(run(sql)) << sql;
    }
    // The seeded rows are gone, so each delete's where clause matched the value it was given.
    EXPECT_EQ(count("CorrespondentInfo"), 0);
    EXPECT_EQ(count("documentcorrespondentlink"), 0);
    EXPECT_EQ(count("InsuranceRespondentLink"), 0);
}

// The program's output and exit code.
Result RunProgram(const std::string& arguments) {
    // Standard error goes to /dev/null; only standard output is read.
    const std::string command = std::string(DBBUILDER_PROGRAM) + " " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int status = ::pclose(pipe);
    // pclose returns a wait status; a program that did not exit normally gets code -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, {}};
}

// The data check of the whole model: clean, then with a link row and a reference whose objects
// are missing; it names them, changes nothing, and fails on a database that is not there.
TEST(DbBuilderProgram, CheckDataListsReferencesToMissingObjects) {
    fb::testing::PointEngineAtTempFolder();
    kv::testing::TempFolder temp("kv-fbtest-");
    const fb::ConnectionSettings settings = fb::testing::TestConnection(temp.Path() / "model.fdb");
    ASSERT_EQ(RunProgram(settings.connection).code, 0);

    // On a freshly built database, --check-data finds nothing and exits 0.
    const Result clean = RunProgram("--check-data " + settings.connection);
    EXPECT_EQ(clean.code, 0) << clean.out;
    EXPECT_NE(clean.out.find("Database " + settings.connection + ": no reference points at a missing object ("),
              std::string::npos)
        << clean.out;

    auto execute = [&](const std::vector<std::string>& statements) {
        fb::Database db(settings);
        db.Open();
        fb::Transaction transaction(db);
        transaction.Start();
        for (const std::string& sql : statements) db.ExecuteImmediate(transaction, sql);
        transaction.Commit();
    };
    // QN-1 exists. L-1 names the missing child Q-GONE; L-2 names the missing parent QN-GONE and
    // the same missing child; Q-1 points at QN-GONE. That gives 2 + 1 + 1 = 4 rows in 3 places.
    execute({"insert into Questionnaire (Class, Id, UpdateCount) values ('TQuestionnaire', 'QN-1', 1)",
             "insert into Questionnaire_Questions (Id, ParentClass, ParentId, ChildClass, ChildId, SequenceNo) "
             "values ('L-1', 'TQuestionnaire', 'QN-1', 'TDateQuestion', 'Q-GONE', 1)",
             "insert into Questionnaire_Questions (Id, ParentClass, ParentId, ChildClass, ChildId, SequenceNo) "
             "values ('L-2', 'TQuestionnaire', 'QN-GONE', 'TNoSuchQuestion', 'Q-GONE', 2)",
             "insert into Question (Class, Id, UpdateCount, QuestionnaireClass, QuestionnaireId) "
             "values ('TFreeFormQuestion', 'Q-1', 1, 'TQuestionnaire', 'QN-GONE')",
             "insert into FreeFormQuestion (Class, Id, UpdateCount) values ('TFreeFormQuestion', 'Q-1', 1)"});
    const Result dangling = RunProgram("--check-data " + settings.connection);
    EXPECT_EQ(dangling.code, 2) << dangling.out;
    for (const char* line : {"  Questionnaire_Questions.ChildId: 2 link rows name a missing object (L-1 -> Q-GONE, "
                             "L-2 -> Q-GONE)\n",
                             "  Questionnaire_Questions.ParentId: 1 link rows name a missing object (L-2 -> QN-GONE)\n",
                             "  Question.QuestionnaireId: 1 rows point at a missing object (Q-1 -> QN-GONE)\n"})
        EXPECT_NE(dangling.out.find(line), std::string::npos) << line << "in:\n" << dangling.out;
    EXPECT_NE(dangling.out.find(": 4 rows in 3 places point at missing objects\n"), std::string::npos) << dangling.out;
    // Running the check again gives the same text, so reading changed none of the rows.
    EXPECT_EQ(RunProgram("--check-data " + settings.connection).out, dangling.out) << "the check changed nothing";

    // A database that is not there exits 1, not 2.
    EXPECT_EQ(RunProgram("--check-data " + fb::testing::TestConnection(temp.Path() / "none.fdb").connection).code, 1);
}

TEST(DbBuilderProgram, EngineFilesGoToAFolderOfTheUserWhenNotConfigured) {
    KV_SKIP_ON_TEST_SERVER();
    kv::testing::TempFolder temp("kv-fbtest-");
    const std::string database = (temp.Path() / "main.fdb").string();
    const std::string errors = (temp.Path() / "errors.txt").string();
    // The lock, temp and runtime variables are removed and XDG_CACHE_HOME and TMPDIR are set
    // inside the temporary folder, so both places the engine folder could go can be looked at.
    auto build = [&](const std::string& file) {
        // No runtime folder (cron, ssh, su): the user's cache folder, not the shared temporary one.
        const std::string command = "env -u FIREBIRD_LOCK -u FIREBIRD_TMP -u XDG_RUNTIME_DIR XDG_CACHE_HOME=" +
                                    (temp.Path() / "cache").string() + " TMPDIR=" + temp.Path().string() + " " +
                                    DBBUILDER_PROGRAM + " " + file + " >/dev/null 2>" + errors;
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(build(database), 0);
    // The engine folder is named with the user's numeric id and goes under the cache folder.
    const std::filesystem::path engineFolder = temp.Path() / "cache" / ("kestrovia-firebird-" + std::to_string(::getuid()));
    // Nothing of that name may appear in TMPDIR.
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / ("kestrovia-firebird-" + std::to_string(::getuid()))));
    struct stat info {};
    ASSERT_EQ(::stat(engineFolder.c_str(), &info), 0) << engineFolder;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Only the owner may read, write or enter it: 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(database));

    // A folder of that name that others may enter (made first by someone else, say) is
    // refused with a clear error instead of holding the engine's lock and sort files.
    ASSERT_EQ(::chmod(engineFolder.c_str(), 0755), 0);
    const std::string second = (temp.Path() / "second.fdb").string();
    // The build fails before creating the second database, and the error file names the folder.
    EXPECT_NE(build(second), 0);
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_NE(kv::testing::ReadFileBytes(errors).find("The database engine folder " + engineFolder.string() +
                                                       " is not a private folder of this user"),
              std::string::npos)
        << kv::testing::ReadFileBytes(errors);
}

}  // namespace
}  // namespace kv::dbbuilder
