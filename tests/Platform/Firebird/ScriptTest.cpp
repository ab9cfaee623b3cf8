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
    EXPECT_EQ(One("select Qty from Total"), "32");
    EXPECT_EQ(One("select Name from Item where Id = '1'"), "semi;colon");
}

TEST_F(ScriptRunnerTest, FailingStatementRaisesAndEarlierWorkStaysInTheTransaction) {
    ScriptRunner runner(*database, *transaction);
    runner.Run("create table L (N integer);");
    try {
        runner.Run("insert into L values (1); insert into Missing values (2); insert into L values (3);");
        FAIL() << "script with an unknown table succeeded";
    } catch (const FirebirdError& e) {
        EXPECT_NE(std::string(e.what()).find("MISSING"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(transaction->InTransaction());
    EXPECT_EQ(One("select count(*) from L"), "1");
    transaction->Rollback();
    transaction->Start();
    EXPECT_EQ(One("select count(*) from L"), "0");
}

}  // namespace
}  // namespace kv::fb
