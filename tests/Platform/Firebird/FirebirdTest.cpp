/*
 * Exercises the Firebird wrapper: opening and closing databases, statements, bound parameters,
 * blobs and transactions, and the classified errors it raises. Most tests use the DatabaseTest
 * fixture, whose database and transaction members give an open connection with a started
 * transaction. The helpers Exec, ExecDdl and Count run SQL in that transaction. Later tests open
 * second connections to the same file to check conflicts, persistence and locking. The last tests
 * check connection-string classification and date-time conversion without a database, using the
 * suite's date-time doubles, whose day zero is 1899-12-30.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Platform/Firebird/Firebird.h"
#include "tests/Platform/Firebird/HoldingProcess.h"
#include "tests/Platform/Firebird/TempDatabase.h"
#include "tests/fixtures/TempFolder.h"

namespace kv::fb {
namespace {

using testing::DatabaseTest;

// Returns all 128 byte values from 0x80 to 0xFF, to check that text columns keep bytes without
// character-set conversion.
std::string AllHighBytes() {
    std::string bytes;
    for (int c = 0x80; c <= 0xFF; ++c) bytes += static_cast<char>(c);
    return bytes;
}

std::string BinaryPattern(std::size_t size) {
    std::string bytes(size, '\0');
    // Byte i is (7i + i/256) mod 256. For example, byte 1 is 7 and byte 256 is 1793 mod 256 = 1.
    // Each 256-byte block is thus shifted by one from the block before, so a dropped or repeated
    // block changes the data.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

class FirebirdTest : public DatabaseTest {
protected:
    void Exec(const std::string& sql) { database->ExecuteImmediate(*transaction, sql); }
    // Commits without ending the transaction, because Firebird needs a table's creation committed
    // before statements use the table.
    void ExecDdl(const std::string& sql) {
        Exec(sql);
        transaction->CommitRetaining();
    }
    // Returns the first column of the first row as an integer; a query that returns no row is
    // reported as a failure.
    std::int64_t Count(const std::string& sql) {
        Statement st(*database, *transaction);
        st.Prepare(sql);
        st.Execute();
        EXPECT_TRUE(st.Fetch());
        return st.GetInteger(0);
    }
};

TEST_F(FirebirdTest, NewDatabaseIsDialectOneAndTakesDoubleQuotedLiterals) {
    // Dialect 1 reads double-quoted text as a string literal, which the insert and select below
    // depend on.
    EXPECT_EQ(database->SqlDialect(), 1);
    // The connection is embedded exactly when no test server is configured.
    EXPECT_EQ(database->IsEmbedded(), testing::TestServer().empty());
    ExecDdl("create table T (Id varchar(32), Name varchar(40))");
    // The single quote inside a double-quoted literal needs no escaping.
    Exec("insert into T (Id, Name) values (\"A1\", \"O'Brien\")");
    Statement st(*database, *transaction);
    st.Prepare("select Name from T where Id = \"A1\"");
    st.Execute();
    ASSERT_TRUE(st.Fetch());
    // Column lookup by name ignores case: "name" finds the column NAME.
    EXPECT_EQ(st.GetString("name"), "O'Brien");
    EXPECT_FALSE(st.Fetch());
}

TEST_F(FirebirdTest, ValuesOfEveryKindRoundTrip) {
    ExecDdl(
        "create table V (Id varchar(32), Txt varchar(300), Num integer, Amount double precision, "
        "Stamp date, Memo blob sub_type 1, Bytes blob sub_type 0)");
    const std::string text = "caf\xE9 " + AllHighBytes();
    const std::string memo = std::string(100000, 'm') + AllHighBytes();
    const std::string bytes = BinaryPattern(200 * 1024);
    Statement insert(*database, *transaction);
    insert.Prepare("insert into V (Id, Txt, Num, Amount, Stamp, Memo, Bytes) values (?, ?, ?, ?, ?, ?, ?)");
    // ParamCount counts the seven question marks.
    ASSERT_EQ(insert.ParamCount(), 7);
    insert.SetString(0, "full");
    insert.SetString(1, text);
    // -2147483647 is one above the smallest 32-bit integer.
    insert.SetInteger(2, -2147483647);
    insert.SetDouble(3, 1234.5678);
    // 45366.5 is noon of day 45366 after day zero.
    insert.SetDateTime(4, 45366.5);
    // A text blob is filled through SetString with a memo of over 100,000 bytes.
    insert.SetString(5, memo);
    insert.SetBlob(6, bytes);
    insert.Execute();
    EXPECT_EQ(insert.RowsAffected(), 1u);
    // After ClearParams only Id is set again, so the second row is null in every other column.
    insert.ClearParams();
    insert.SetString(0, "empty");
    insert.Execute();
    // Committing and starting again makes the select read the stored rows in a new transaction.
    transaction->Commit();
    transaction->Start();

    Statement select(*database, *transaction);
    // Sorting by descending Id puts "full" before "empty".
    select.Prepare("select * from V order by Id desc");
    select.Execute();
    ASSERT_TRUE(select.Fetch());
    EXPECT_EQ(select.GetString("ID"), "full");
    EXPECT_EQ(select.GetString("txt"), text);
    EXPECT_EQ(select.GetInteger("Num"), -2147483647);
    EXPECT_DOUBLE_EQ(select.GetDouble("Amount"), 1234.5678);
    EXPECT_DOUBLE_EQ(select.GetDateTime("Stamp"), 45366.5);
    EXPECT_EQ(select.GetBlob("Memo"), memo);
    // A text blob reads the same through GetString as through GetBlob.
    EXPECT_EQ(select.GetString("Memo"), memo);
    EXPECT_EQ(select.GetBlob("Bytes"), bytes);
    EXPECT_FALSE(select.IsNull("Bytes"));
    ASSERT_TRUE(select.Fetch());
    for (const char* column : {"Txt", "Num", "Amount", "Stamp", "Memo", "Bytes"}) {
        EXPECT_TRUE(select.IsNull(column)) << column;
    }
    // Null columns read as an empty string and as zero.
    EXPECT_EQ(select.GetString("Txt"), "");
    EXPECT_EQ(select.GetInteger("Num"), 0);
    EXPECT_FALSE(select.Fetch());
}

TEST_F(FirebirdTest, TextLongerThanAParameterCanHoldIsRefusedNotCut) {
    ExecDdl("create table L (Txt varchar(300), Memo blob sub_type 1)");
    // 65,636 bytes: its length would travel as 100.
    const std::string text(65536 + 100, 'x');
    Statement insert(*database, *transaction);
    insert.Prepare("insert into L (Txt) values (?)");
    // Setting the over-long value succeeds; the refusal must come from Execute.
    insert.SetString(0, text);
    try {
        insert.Execute();
        ADD_FAILURE() << "a text of " << text.size() << " bytes was bound";
    } catch (const FirebirdError& e) {
        // The message must state the 65,535-byte limit of a text parameter.
        EXPECT_NE(std::string(e.what()).find("longer than a text parameter can hold (65535 bytes)"), std::string::npos)
            << e.what();
    }
    // The same text goes whole into a blob.
    Statement memo(*database, *transaction);
    memo.Prepare("insert into L (Memo) values (?)");
    // The same SetString into a blob column has no such limit.
    memo.SetString(0, text);
    memo.Execute();
    Statement select(*database, *transaction);
    select.Prepare("select Memo from L");
    select.Execute();
    ASSERT_TRUE(select.Fetch());
    EXPECT_EQ(select.GetBlob(0), text);
    // Only the blob row exists, so the refused insert left nothing behind.
    EXPECT_FALSE(select.Fetch()) << "the refused row was not stored";
}

TEST_F(FirebirdTest, ValuesConvertToTheParameterAndColumnType) {
    ExecDdl("create table C (Num integer, Txt varchar(20), Flag smallint, Money numeric(18,4))");
    Statement insert(*database, *transaction);
    insert.Prepare("insert into C (Num, Txt, Flag, Money) values (?, ?, ?, ?)");
    // Each value is set in a type other than its column's: text into an integer, integers into
    // text and smallint, and a double into a scaled numeric.
    insert.SetString(0, "42");
    insert.SetInteger(1, 17);
    insert.SetInteger(2, 1);
    insert.SetDouble(3, 12.3456);
    insert.Execute();
    Statement select(*database, *transaction);
    select.Prepare("select Num, Txt, Flag, Money from C");
    select.Execute();
    ASSERT_TRUE(select.Fetch());
    EXPECT_EQ(select.GetInteger(0), 42);
    // An integer column also reads as text.
    EXPECT_EQ(select.GetString(0), "42");
    EXPECT_EQ(select.GetInteger(1), 17);
    EXPECT_EQ(select.GetInteger(2), 1);
    // numeric(18,4) keeps four decimals, so 12.3456 comes back within rounding error.
    EXPECT_NEAR(select.GetDouble(3), 12.3456, 1e-9);
    EXPECT_EQ(select.ColumnCount(), 4);
    // Unquoted names are stored in upper case, so the name comes back as TXT.
    EXPECT_EQ(select.ColumnName(1), "TXT");
    // ColumnIndex ignores case and gives -1 for an unknown column, while a getter given an unknown
    // name throws.
    EXPECT_EQ(select.ColumnIndex("money"), 3);
    EXPECT_EQ(select.ColumnIndex("nothing"), -1);
    EXPECT_THROW(select.GetString("nothing"), FirebirdError);
}

// Date-times the suite stores, including before its day zero and at the ends of the calendar.
struct DateCase {
    // Days since 1899-12-30, with the time of day as the fraction.
    double value;
    const char* text;  // the same moment as Firebird reads it
};

TEST_F(FirebirdTest, DateTimesMapToTimestamps) {
    // The cases cover day zero, a time within a day, a moment before day zero, and the first and
    // last seconds of the calendar. The last is day 2958465 plus 86399 of 86400 seconds.
    const DateCase cases[] = {
        {0.0, "1899-12-30 00:00:00.0000"},
        {1.5, "1899-12-31 12:00:00.0000"},
        {45366.573263888889, "2024-03-15 13:45:30.0000"},
        {-1.25, "1899-12-29 06:00:00.0000"},
        {-693593.0, "0001-01-01 00:00:00.0000"},
        {2958465.0 + 86399.0 / 86400.0, "9999-12-31 23:59:59.0000"},
    };
    // In dialect 1 a date column holds both date and time, so the time of day survives.
    ExecDdl("create table D (Stamp date, Txt varchar(40))");
    Statement insert(*database, *transaction);
    insert.Prepare("insert into D (Stamp, Txt) values (:Stamp, :Txt)");
    Statement select(*database, *transaction);
    // :Txt appears twice. Casting it to timestamp makes the server parse the text, so the server's
    // reading is compared with the stored value.
    select.Prepare("select Stamp, cast(:Txt as timestamp) as Parsed from D where Txt = :Txt");
    for (const DateCase& c : cases) {
        // Named parameters can be set with or without a leading colon and in any case, as ":txt"
        // below shows.
        insert.SetDateTime("Stamp", c.value);
        insert.SetString("Txt", c.text);
        insert.Execute();
        select.SetString(":txt", c.text);
        select.Execute();
        ASSERT_TRUE(select.Fetch()) << c.text;
        EXPECT_NEAR(select.GetDateTime("Stamp"), c.value, 1e-9) << c.text;
        EXPECT_NEAR(select.GetDateTime("Parsed"), c.value, 1e-9) << c.text;
        // The cursor is closed so the select can run again for the next case.
        select.CloseCursor();
    }
}

TEST_F(FirebirdTest, NamedParametersShareOneValueAndLeaveQuotesAlone) {
    Statement st(*database, *transaction);
    // :A and :a are one name, as are :B and :b. ':B' and ":A" are literals and :C sits inside a
    // comment, so none of those three is a parameter.
    st.Prepare(
        "select cast(:A as varchar(5)) || ':B' || cast(:a as varchar(5)) || \":A\" from rdb$database -- :C\n"
        " where cast(:B as varchar(5)) = 'y' and cast(:b as varchar(5)) = 'y'");
    // Four markers but two names: each occurrence counts, and one value set by name fills every
    // occurrence of that name.
    EXPECT_EQ(st.ParamCount(), 4);
    EXPECT_EQ(st.ParamIndex("C"), -1);
    st.SetString("a", "x");
    st.SetString(":B", "y");
    st.Execute();
    ASSERT_TRUE(st.Fetch());
    // The result is x, then the literal :B, then x, then the literal :A.
    EXPECT_EQ(st.GetString(0), "x:Bx:A");
    // Setting a name the statement does not have throws.
    EXPECT_THROW(st.SetString("Missing", "z"), FirebirdError);
}

TEST_F(FirebirdTest, BoundTextCannotChangeTheStatement) {
    ExecDdl("create table U (Name varchar(100))");
    Exec("insert into U (Name) values ('alice')");
    // Each text tries to close the quoted value early and add SQL of its own.
    const char* attacks[] = {"x' or '1'='1", "x\" or \"1\"=\"1", "'; delete from U; --", "alice' --"};
    Statement st(*database, *transaction);
    st.Prepare("select count(*) from U where Name = :Name");
    for (const char* attack : attacks) {
        st.SetString("Name", attack);
        st.Execute();
        ASSERT_TRUE(st.Fetch());
        // Bound as a value, each text matches no row, because no stored name equals it.
        EXPECT_EQ(st.GetInteger(0), 0) << attack;
        st.CloseCursor();
    }
    // The table still holds its one row.
    EXPECT_EQ(Count("select count(*) from U"), 1);
}

TEST_F(FirebirdTest, ErrorsCarryFirebirdsText) {
    Statement st(*database, *transaction);
    try {
        st.Prepare("select * from NoSuchTable");
        FAIL() << "prepare of an unknown table succeeded";
    } catch (const kv::Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("Table unknown"), std::string::npos) << text;
        EXPECT_NE(text.find("NOSUCHTABLE"), std::string::npos) << text;
        const auto* fbError = dynamic_cast<const FirebirdError*>(&e);
        ASSERT_NE(fbError, nullptr);
        // The SQL code comes with the text, along with a non-empty list of status codes.
        EXPECT_EQ(fbError->SqlCode(), -204);
        EXPECT_FALSE(fbError->Codes().empty());
    }
}

TEST_F(FirebirdTest, CommitKeepsAndRollbackDiscards) {
    ExecDdl("create table R (Id integer)");
    Exec("insert into R values (1)");
    // The first row is committed; the second is inserted in a new transaction and rolled back.
    transaction->Commit();
    transaction->Start();
    Exec("insert into R values (2)");
    transaction->Rollback();
    // Closing ends this connection, so the check below reads through a separate one.
    database->Close();
    EXPECT_FALSE(database->IsOpen());

    // A new connection to the same file sees only the committed row: a count of 1 and a smallest
    // Id of 1.
    Database reopened(testing::TestConnection(DatabasePath()));
    reopened.Open();
    Transaction again(reopened);
    again.Start();
    Statement st(reopened, again);
    st.Prepare("select count(*), min(Id) from R");
    st.Execute();
    ASSERT_TRUE(st.Fetch());
    EXPECT_EQ(st.GetInteger(0), 1);
    EXPECT_EQ(st.GetInteger(1), 1);
}

TEST_F(FirebirdTest, ConcurrentUpdateIsAConflictNotAWait) {
    ExecDdl("create table K (Id integer, N integer)");
    Exec("insert into K values (1, 0)");
    transaction->Commit();
    transaction->Start();
    // A second connection, with its own transaction, on the same file.
    Database second(testing::TestConnection(DatabasePath()));
    second.Open();
    Transaction other(second);
    other.Start();
    // This update stays uncommitted and holds the row.
    Exec("update K set N = 1 where Id = 1");
    try {
        // The second update must fail at once with an update conflict; if it waited for the first
        // transaction to end, the test would hang.
        second.ExecuteImmediate(other, "update K set N = 2 where Id = 1");
        FAIL() << "second update did not conflict";
    } catch (const FirebirdError& e) {
        EXPECT_TRUE(e.IsUpdateConflict()) << e.what();
    }
}

TEST(FirebirdDatabase, MissingFolderIsReportedAsMissingFile) {
    testing::PointEngineAtTempFolder();
    kv::testing::TempFolder folder("kv-fbtest-");
    // The folder that would hold the database file does not exist.
    Database database(testing::TestConnection(folder.Path() / "no-such-folder" / "x.fdb"));
    try {
        database.Open();
        FAIL() << "opened a database in a missing folder";
    } catch (const FirebirdError& e) {
        // A missing folder counts as a missing file and not as a refused login, and the database
        // stays closed.
        EXPECT_TRUE(e.IsFileMissing()) << e.what();
        EXPECT_FALSE(e.IsLoginRefused());
    }
    EXPECT_FALSE(database.IsOpen());
}

TEST_F(FirebirdTest, DatabaseHeldByAnotherProcessIsReportedAsInUse) {
    // Skipped with a server, because the helper opens the file embedded.
    KV_SKIP_ON_TEST_SERVER();
    // The fixture's own connection is closed first, so the helper process is the only holder.
    transaction->Rollback();
    database->Close();
    testing::HoldingProcess holder(KV_HOLD_DATABASE, DatabasePath());
    // Opens with no user or password, as the helper does.
    Database second(ConnectionSettings{DatabasePath(), "", ""});
    try {
        second.Open();
        FAIL() << "opened a database another process holds";
    } catch (const FirebirdError& e) {
        // A file held by another process must be reported as in use, not as missing.
        EXPECT_TRUE(e.IsDatabaseInUse()) << e.what();
        EXPECT_FALSE(e.IsFileMissing()) << e.what();
    }
}

TEST(FirebirdServer, WrongPasswordIsARefusedLogin) {
    const std::string server = testing::TestServer();
    if (server.empty()) GTEST_SKIP() << "needs the test server (scripts/fbserver.sh)";
    kv::testing::TempFolder folder("kv-fbtest-");
    Database created(testing::TestConnection(folder.Path() / "login.fdb"));
    // The database is created on the server with the right login and then closed, so only the
    // password differs below.
    created.Create();
    created.Close();
    ConnectionSettings wrong = testing::TestConnection(folder.Path() / "login.fdb");
    // One extra character makes the password wrong.
    wrong.password += "x";
    Database database(wrong);
    try {
        database.Open();
        FAIL() << "a wrong password was accepted";
    } catch (const FirebirdError& e) {
        EXPECT_TRUE(e.IsLoginRefused()) << e.what();
        EXPECT_NE(std::string(e.what()).find("user name and password are not defined"), std::string::npos) << e.what();
        // The wrong password must not appear in the message.
        EXPECT_EQ(std::string(e.what()).find(wrong.password), std::string::npos) << "the password is in the message";
    }
    EXPECT_FALSE(database.IsOpen());
}

TEST(FirebirdServer, UnreachableServerIsReportedAsSuch) {
    // A loopback port nobody listens on: the port of a socket that was bound and closed again.
    const int port = testing::UnusedLoopbackPort();
    // A connection string of the form host/port:path names a server and a port.
    Database database(ConnectionSettings{"127.0.0.1/" + std::to_string(port) + ":/nowhere/x.fdb", "SYSDBA", "x"});
    try {
        database.Open();
        FAIL() << "connected to a port nobody listens on";
    } catch (const FirebirdError& e) {
        // An unreachable server is reported as neither a missing file nor a refused login.
        EXPECT_TRUE(e.IsServerUnreachable()) << e.what();
        EXPECT_FALSE(e.IsFileMissing()) << e.what();
        EXPECT_FALSE(e.IsLoginRefused()) << e.what();
        EXPECT_NE(std::string(e.what()).find("Unable to complete network request"), std::string::npos) << e.what();
    }
}

TEST(FirebirdConnection, ServerConnectionStringsAreRecognised) {
    struct Case {
        const char* connection;
        bool server;
    } cases[] = {
        {"/var/lib/kestrovia/main.fdb", false}, {"main.fdb", false},          {"./a:b.fdb", false},
        {"/data/odd:name.fdb", false},          {"C:\\Data\\main.fdb", false}, {"dbhost:/data/main.fdb", true},
        {"dbhost/3051:/data/main.fdb", true},   {"10.0.0.5:main", true},
    };
    // Per the cases, a colon alone does not make a server. Paths that start with / or ./, and a
    // drive letter followed by a backslash, stay local. A host name or address before the colon,
    // with or without /port, names a server.
    for (const Case& c : cases) EXPECT_EQ(IsServerConnection(c.connection), c.server) << c.connection;
}

TEST(FirebirdTimestamp, ConversionKeepsTheSuitesNegativeDateRule) {
    // Before day zero the integral part is the day and the fraction's magnitude the time.
    const FbTimestamp ts = ToFbTimestamp(-1.25);
    // The suite's day zero is 15018 in Firebird's day count, so day -1 is 15017.
    EXPECT_EQ(ts.date, 15018 - 1);
    // Time counts ten-thousandths of a second: 6 h × 3600 s × 10000 = 216,000,000.
    EXPECT_EQ(ts.time, 6u * 3600u * 10000u);
    EXPECT_DOUBLE_EQ(FromFbTimestamp(ts), -1.25);
    // A moment that rounds up to midnight moves to the next day.
    const FbTimestamp midnight = ToFbTimestamp(10.0 - 1e-12);
    EXPECT_EQ(midnight.date, 15018 + 10);
    EXPECT_EQ(midnight.time, 0u);
}

}  // namespace
}  // namespace kv::fb
