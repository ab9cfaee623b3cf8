/*
 * Checks ScriptRunner: first its static Split on scripts given as test parameters, then Run
 * against the fixture's database. Split cuts only at a terminator outside quotes and comments,
 * drops empty and comment-only pieces, and follows SET TERM changes. Run executes the pieces in
 * the given transaction and binds each named parameter to every statement that names it. It
 * refuses missing or unused parameters before running anything.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Platform/Firebird/Firebird.h"
#include "tests/Platform/Firebird/TempDatabase.h"

namespace kv::fb {
namespace {

using Statements = std::vector<std::string>;

struct SplitCase {
    const char* name;
    const char* script;
    Statements expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class ScriptSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ScriptSplit, SplitsAtTerminatorsOutsideQuotesAndComments) {
    EXPECT_EQ(ScriptRunner::Split(GetParam().script), GetParam().expected);
}

// Per the cases, text after the last terminator still counts as a statement. Comments before a
// statement stay part of it, while a trailing comment and empty pieces are dropped. SET TERM
// statements, in upper or lower case, change the terminator and vanish from the output. The name
// generator makes each case name the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptSplit,
    ::testing::Values(
        SplitCase{"Plain", "delete from A;\n update B set X = 1 ;", {"delete from A", "update B set X = 1"}},
        SplitCase{"LastWithoutTerminator", "delete from A; delete from B", {"delete from A", "delete from B"}},
        SplitCase{"QuotedSemicolons",
                  "insert into A values ('a;b', \"c;d\", 'it''s;');",
                  {"insert into A values ('a;b', \"c;d\", 'it''s;')"}},
        SplitCase{"Comments",
                  "-- first; not a statement\n/* block; also not */ delete from A; -- tail;\n",
                  {"-- first; not a statement\n/* block; also not */ delete from A"}},
        SplitCase{"OnlyComments", "  -- nothing;\n /* ; */ ;;", {}},
        SplitCase{"SetTerm",
                  "SET TERM ^ ;\ncreate procedure P as begin x = 1; end^\nSET TERM ; ^\ndelete from A;",
                  {"create procedure P as begin x = 1; end", "delete from A"}},
        SplitCase{"LowerCaseSetTermWithComment",
                  "set term !! ; /* switch */\nexecute block as begin end !!\nset term ;!!\nselect 1 from X;",
                  {"/* switch */\nexecute block as begin end", "select 1 from X"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

class ScriptRunnerTest : public testing::DatabaseTest {
protected:
    // Returns the first column of the first row as text.
    std::string One(const std::string& sql) {
        Statement st(*database, *transaction);
        st.Prepare(sql);
        st.Execute();
        EXPECT_TRUE(st.Fetch()) << sql;
        return st.GetString(0);
    }
};

TEST_F(ScriptRunnerTest, RunsTablesAndAProcedureInOneScript) {
    ScriptRunner runner(*database, *transaction);
    runner.Run(R"(
        /* tables first; the procedure uses them */
        create table Item (Id varchar(32), Name varchar(40), Qty integer);
        insert into Item values ("1", 'semi;colon', 2);
        insert into Item values ("2", 'it''s', 3);
        SET TERM ^ ;
        create procedure Total returns (Qty integer) as
        begin
          select sum(Qty) from Item into :Qty; -- a semicolon inside the body
          suspend;
        end^
        SET TERM ; ^
        commit;
        update Item set Qty = Qty * 10 where Name = 'it''s';
    )");
    // Total sums Qty after the update: 2 + 3 × 10 = 32.
    EXPECT_EQ(One("select Qty from Total"), "32");
    // The semicolon inside the quoted name did not split the insert.
    EXPECT_EQ(One("select Name from Item where Id = '1'"), "semi;colon");
}

TEST_F(ScriptRunnerTest, FailingStatementRaisesAndEarlierWorkStaysInTheTransaction) {
    ScriptRunner runner(*database, *transaction);
    runner.Run("create table L (N integer);");
    try {
        // The first insert runs, the second throws, and the third never runs.
        runner.Run("insert into L values (1); insert into Missing values (2); insert into L values (3);");
        FAIL() << "script with an unknown table succeeded";
    } catch (const FirebirdError& e) {
        EXPECT_NE(std::string(e.what()).find("MISSING"), std::string::npos) << e.what();
    }
    // The failure leaves the transaction open with the first insert still in it.
    EXPECT_TRUE(transaction->InTransaction());
    EXPECT_EQ(One("select count(*) from L"), "1");
    transaction->Rollback();
    transaction->Start();
    // Rolling back removes that row; the table itself stays, so the count still runs.
    EXPECT_EQ(One("select count(*) from L"), "0");
}

TEST_F(ScriptRunnerTest, NamedParametersAreBoundToEveryStatementThatNamesThem) {
    ScriptRunner runner(*database, *transaction);
    runner.Run("create table P (Id varchar(32), Name varchar(60), Qty integer, Ratio double precision, Stamp timestamp);");
    // The value holds quotes of both kinds, a semicolon and a comment marker, to show it never
    // becomes SQL.
    const std::string hostile = "x\" or \"\"=\"; delete from P; --'";
    // Names match regardless of case, a name inside quotes is not a parameter, and the Null
    // parameter stores null.
    runner.Run(R"(
        insert into P (Id, Name, Qty, Ratio, Stamp) values ("1", :Name, :qty, :Ratio, :At);
        insert into P (Id, Name, Qty) values ("2", :NAME, :Qty);
        insert into P (Id, Name) values ("3", 'plain :NotAParameter text');
        update P set Qty = Qty + 1 where Name = :Name and Id = "2";
        insert into P (Id, Name) values ("4", :Nothing);
    )",
               {ScriptParam::Text("Name", hostile), ScriptParam::Integer("Qty", 7), ScriptParam::Float("Ratio", 0.25),
                ScriptParam::DateTime("At", 45000.5), ScriptParam::Null("Nothing")});
    EXPECT_EQ(One("select count(*) from P"), "4") << "the text stayed data";
    EXPECT_EQ(One("select Name from P where Id = '1'"), hostile);
    EXPECT_EQ(One("select Name from P where Id = '2'"), hostile) << "one value for every statement naming it";
    // Row 2 starts at 7, and the update, which finds it by the same Name value, adds 1.
    EXPECT_EQ(One("select Qty from P where Id = '2'"), "8");
    EXPECT_EQ(One("select Ratio from P where Id = '1'"), "0.25");
    // 45000.5 is noon of day 45000 after 1899-12-30, shown in the server's text form.
    EXPECT_EQ(One("select cast(Stamp as varchar(30)) from P where Id = '1'"), "15-MAR-2023 12:00:00.0000");
    EXPECT_EQ(One("select Name from P where Id = '3'"), "plain :NotAParameter text");
    EXPECT_EQ(One("select coalesce(Name, 'null') from P where Id = '4'"), "null");
}

TEST_F(ScriptRunnerTest, ProcedureVariablesStayTextBesideBoundStatements) {
    ScriptRunner runner(*database, *transaction);
    // :N outside the procedure is bound to 21, while :N inside its body is a procedure variable
    // and is left as written.
    runner.Run(R"(
        create table Q (N integer);
        insert into Q values (:N);
        SET TERM ^ ;
        create procedure Twice returns (N integer) as
        begin
          select max(N) * 2 from Q into :N;
          suspend;
        end^
        SET TERM ; ^
    )",
               {ScriptParam::Integer("N", 21)});
    // max(N) is 21, and the procedure doubles it.
    EXPECT_EQ(One("select N from Twice"), "42");
}

TEST_F(ScriptRunnerTest, AMissingOrUnusedParameterIsRefusedBeforeAnythingRuns) {
    ScriptRunner runner(*database, *transaction);
    runner.Run("create table R (Name varchar(20));");
    struct Case {
        const char* name;
        const char* script;
        ScriptParams params;
        const char* message;
    };
    // In both cases the first insert is valid, so a row count of 0 shows that nothing ran. The
    // missing name appears in lower case in the message, while the unused one keeps the spelling
    // it was given.
    const Case cases[] = {
        {"no value", "insert into R values ('a'); insert into R values (:Name || :Other);",
         {ScriptParam::Text("Name", "n")}, "Parameter :other of the script has no value"},
        {"unused", "insert into R values ('a'); insert into R values (:Name);",
         {ScriptParam::Text("Name", "n"), ScriptParam::Text("Typo", "t")}, "Parameter :Typo is not used by the script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            runner.Run(c.script, c.params);
            FAIL() << "ran";
        } catch (const FirebirdError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(One("select count(*) from R"), "0");
    }
}

}  // namespace
}  // namespace kv::fb
