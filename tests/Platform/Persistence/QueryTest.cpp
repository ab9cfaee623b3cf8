// Object queries: translation to SQL with bound parameters, and their results on both connectors.
#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::Create;
using kp::Query;

// Needs no stored rows, only a memory connector and the registered model, so that class and
// property names in query text can be resolved.
class QueryText : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestModel(); }
    kp::MemoryConnector connector;
};

// Each case pairs an object query with the exact SQL expected. Every value becomes a ? mark,
// literals included: Age >= 18 becomes T0.Age >= ?, and 'High%' becomes T0.Street LIKE ?. A
// reference compares its Id column (Employer becomes T0.EmployerId), and Employer.Class reads its
// class column.
TEST_F(QueryText, TranslatesToSqlWithParameterMarks) {
    const std::pair<const char*, const char*> cases[] = {
        {"select * from TPhone",
         "SELECT T0.Class, T0.Id, T0.UpdateCount, T0.LastUpdated, T0.Number FROM Phone T0"},
        {"SELECT * FROM TPerson WHERE Name = :N AND Age >= 18 ORDER BY Name DESC, Age",
         "SELECT T0.Class, T0.Id, T0.UpdateCount, T0.LastUpdated, T0.Name, T0.Age, T0.EmployerClass, "
         "T0.EmployerId FROM Person T0 WHERE T0.Name = ? AND T0.Age >= ? ORDER BY T0.Name DESC, T0.Age"},
        // A derived class joins its tables; its own table holds no other class.
        {"select * from TEmployee where Salary > :S and Employer = :C",
         "SELECT T0.Class, T0.Id, T0.UpdateCount, T0.LastUpdated, T0.Name, T0.Age, T0.EmployerClass, "
         "T0.EmployerId, T1.Salary, T1.Grade, T1.Title FROM Person T0 JOIN Employee T1 ON T1.Id = T0.Id AND T1.Class = T0.Class "
         "WHERE T1.Salary > ? AND T0.EmployerId = ?"},
        // A class sharing its parent's table is told apart by Class.
        {"select * from TShop where Street like 'High%'",
         "SELECT T0.Class, T0.Id, T0.UpdateCount, T0.LastUpdated, T0.Name, T0.CompanyCode, T0.Street FROM Company T0 "
         "WHERE T0.Class IN (?) AND T0.Street LIKE ?"},
        {"select * from TPerson where Name starting with :Start",
         "SELECT T0.Class, T0.Id, T0.UpdateCount, T0.LastUpdated, T0.Name, T0.Age, T0.EmployerClass, "
         "T0.EmployerId FROM Person T0 WHERE T0.Name STARTING WITH ?"},
        {"select * from TPerson where Employer.Class = 'TShop' and Id <> :Me and Name is not null",
         "SELECT T0.Class, T0.Id, T0.UpdateCount, T0.LastUpdated, T0.Name, T0.Age, T0.EmployerClass, "
         "T0.EmployerId FROM Person T0 WHERE T0.EmployerClass = ? AND T0.Id <> ? AND T0.Name IS NOT NULL"},
    };
    // Each case is traced by its object query, so a failing line shows which translation went
    // wrong.
    for (auto [objectQuery, sql] : cases) {
        SCOPED_TRACE(objectQuery);
        EXPECT_EQ(Query(objectQuery, &connector).Sql(), sql);
    }
}

TEST_F(QueryText, MaxRowsEndsTheSql) {
    Query query("select * from TPhone order by Number", &connector);
    // The limit is appended as ROWS 25, after the ORDER BY clause.
    query.SetMaxRows(25);
    EXPECT_EQ(query.Sql(), "SELECT T0.Class, T0.Id, T0.UpdateCount, T0.LastUpdated, T0.Number FROM Phone T0 "
                           "ORDER BY T0.Number ROWS 25");
}

TEST_F(QueryText, LiteralsNeverBecomeSqlText) {
    // A doubled quote inside a literal stands for one quote of that kind. 'x'' or ''1''=''1'
    // therefore reads as the value x' or '1'='1, and "a""b" reads as a"b.
    Query query("select * from TPhone where Number = 'x'' or ''1''=''1' and Id <> \"a\"\"b\"", &connector);
    // The lowercase "or" from the literal must be absent from the SQL, because the literal is
    // bound as a parameter rather than copied into the text.
    EXPECT_EQ(query.Sql().find("or"), std::string::npos);
    const auto& conditions = query.Parsed().conditions;
    ASSERT_EQ(conditions.size(), 2u);
    EXPECT_EQ(conditions[0].value.text, "x' or '1'='1");
    EXPECT_EQ(conditions[1].value.text, "a\"b");
}

TEST_F(QueryText, MistakesAreReportedWithTheQuery) {
    // The cases cover an unknown class, an unknown property, Friends, a missing value, an unclosed
    // literal, order without by, starting without with, a statement other than select, and TRoot.
    const char* bad[] = {
        "select * from TNobody",
        "select * from TPerson where Nickname = :N",
        "select * from TPerson where Friends = :F",
        "select * from TPerson where Name = ",
        "select * from TPerson where Name = 'open",
        "select * from TPerson order Name",
        "select * from TPerson where Name starting :S",
        "delete from TPerson",
        "select * from TRoot",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        try {
            Query query(text, &connector);
            FAIL() << "accepted";
        } catch (const kp::PersistenceError& error) {
            // The error text must quote the whole query, so the message alone shows which query
            // failed.
            EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
        }
    }
    Query unbound("select * from TPerson where Name = :N", &connector);
    // Opening fails while :N has no value, and setting a parameter the query does not name fails
    // too.
    EXPECT_THROW(unbound.Open(), kp::PersistenceError);
    EXPECT_THROW(unbound.SetParam("Other", std::string("x")), kp::PersistenceError);
}

// Stores Acme (a TCompany), Corner (a TShop, which is also a company) and four persons. Abe and
// Bea are employees. Bea works for the shop and Dan has no employer. ids maps each person's name
// to the stored Id.
class Queries : public BothConnectors {
protected:
    void SetUp() override {
        BothConnectors::SetUp();
        company = Create<TCompany>(&connector());
        company->SetName("Acme");
        company->Store();
        shop = Create<TShop>(&connector());
        shop->SetName("Corner");
        shop->SetStreet("High Street 1");
        shop->Store();
        struct Row { const char* name; int age; bool employee; std::int64_t salary; TCompany* employer; double updated; };
        const Row rows[] = {
            {"Cleo", 30, false, 0, company.get(), 45000.0},
            {"Abe", 52, true, 900000000, company.get(), 45100.0},
            {"Bea", 17, true, 450000000, shop.get(), 45200.0},
            {"Dan", 41, false, 0, nullptr, 0},
        };
        for (const Row& row : rows) {
            // An employee is created as TEmployee and held through a TPerson handle, so the same
            // setters and Store call serve every row.
            kp::Handle<TPerson> person = row.employee ? kp::Handle<TPerson>(Create<TEmployee>(&connector()))
                                                      : Create<TPerson>(&connector());
            person->SetName(row.name);
            person->SetAge(row.age);
            person->SetEmployer(row.employer);
            person->SetLastUpdated(row.updated);
            // Only employee rows reach this cast, and those were created as TEmployee just above.
            if (row.employee) static_cast<TEmployee*>(person.get())->SetSalary(row.salary);
            person->Store();
            ids[row.name] = person->Id();
        }
    }
    void TearDown() override {
        // The company and shop handles are dropped while the backdoor and its connector still
        // exist.
        company.Reset();
        shop.Reset();
        BothConnectors::TearDown();
    }

    std::vector<std::string> Names(Query& query) {
        std::vector<std::string> names;
        // Names come out in the order the query returns its objects.
        for (auto& person : query.OpenAs<TPerson>()) names.push_back(person->GetName());
        return names;
    }

    kp::Handle<TCompany> company;
    kp::Handle<TShop> shop;
    std::map<std::string, std::string> ids;
};

TEST_P(Queries, MaxRowsKeepsTheFirstInQueryOrder) {
    // The order is by name, descending: Dan, Cleo, Bea, Abe. A limit of 0 means no limit, and a
    // limit above the row count (10) returns all four.
    const std::pair<std::size_t, std::vector<std::string>> cases[] = {
        {0, {"Dan", "Cleo", "Bea", "Abe"}},
        {2, {"Dan", "Cleo"}},
        {1, {"Dan"}},
        {10, {"Dan", "Cleo", "Bea", "Abe"}},
    };
    for (const auto& [rows, names] : cases) {
        SCOPED_TRACE(rows);
        Query query("select * from TPerson order by Name desc", &connector());
        query.SetMaxRows(rows);
        EXPECT_EQ(Names(query), names);
    }
    Query adults("select * from TPerson where Age >= :Min order by Age", &connector());
    adults.SetParam("Min", 18);
    adults.SetMaxRows(2);
    // The limit applies after filtering and ordering. Ages 18 and over, in order, are Cleo 30, Dan
    // 41 and Abe 52, and the first two are kept.
    EXPECT_EQ(Names(adults), (std::vector<std::string>{"Cleo", "Dan"}));
}

TEST_P(Queries, SelectIncludesDerivedClassesInOrder) {
    Query all("select * from TPerson order by Name", &connector());
    EXPECT_EQ(Names(all), (std::vector<std::string>{"Abe", "Bea", "Cleo", "Dan"}));

    Query adults("select * from TPerson where Age >= :Min order by Age desc", &connector());
    // A parameter name may be given with its leading colon.
    adults.SetParam(":Min", 18);
    auto found = adults.OpenAs<TPerson>();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->GetName(), "Abe");
    auto* abe = dynamic_cast<TEmployee*>(found[0].get());
    ASSERT_NE(abe, nullptr) << "a derived object is loaded as its own class";
    EXPECT_EQ(abe->GetSalary(), 900000000);
    EXPECT_EQ(found[1]->GetName(), "Dan");

    Query employees("select * from TEmployee where Salary < :Max", &connector());
    // Salaries are stored as integers in ten-thousandths. Abe's 900000000 is 90000.0 and Bea's
    // 450000000 is 45000.0, so only Bea is below 50000.0.
    employees.SetParam("Max", 50000.0);  // an amount; integers are ten-thousandths
    EXPECT_EQ(Names(employees), std::vector<std::string>{"Bea"});
}

// A row of a class this program does not know (written by a newer program) is skipped by a query
// as by a retrieve: one rule for both.
TEST_P(Queries, RowsOfUnregisteredClassesAreSkippedLikeALoadSkipsThem) {
    const std::string id = ids["Cleo"];
    // Cleo's Person row gets a class name that no registered class has. The Firebird row is
    // changed through a committed outside transaction, and the memory row is edited in place.
    if (relational()) {
        static_cast<FirebirdBackdoor&>(*backdoor).Change("UPDATE Person SET Class = 'TFromANewerProgram' WHERE Id = ?", {id});
    } else {
        auto& rows = static_cast<MemoryBackdoor&>(*backdoor).Data().tables["Person"];
        rows.find(id)->second.className = "TFromANewerProgram";
    }
    Query all("select * from TPerson order by Name", &connector());
    EXPECT_EQ(Names(all), (std::vector<std::string>{"Abe", "Bea", "Dan"}));
    // Retrieve gives an empty handle for that row, just as the query leaves it out.
    EXPECT_FALSE(Retrieve<TPerson>(id, &connector()));
}

TEST_P(Queries, ReferencesDatesLikeAndNullTests) {
    Query byEmployer("select * from TPerson where Employer = :C order by Name", &connector());
    byEmployer.SetParam("C", company->Id());
    // Employer = :C compares the stored employer Id. Abe and Cleo work for Acme, while Bea's
    // employer is the shop.
    EXPECT_EQ(Names(byEmployer), (std::vector<std::string>{"Abe", "Cleo"}));

    Query byClass("select * from TPerson where Employer.Class = 'TShop'", &connector());
    EXPECT_EQ(Names(byClass), std::vector<std::string>{"Bea"});

    Query unemployed("select * from TPerson where Employer is null", &connector());
    EXPECT_EQ(Names(unemployed), std::vector<std::string>{"Dan"});

    // The model's tombstone purge: everything last updated on or before a date.
    Query old("select * from TPerson where LastUpdated <= :DTIME order by LastUpdated", &connector());
    old.SetParam("DTIME", 45100.0);
    // The bound is inclusive: Cleo at 45000 and Abe at exactly 45100 are listed, and Bea at 45200
    // is not.
    EXPECT_EQ(Names(old), (std::vector<std::string>{"Cleo", "Abe"}));

    Query like("select * from TPerson where Name like 'B%'", &connector());
    EXPECT_EQ(Names(like), std::vector<std::string>{"Bea"});

    Query shops("select * from TShop where Street like :S", &connector());
    shops.SetParam("S", std::string("High%"));
    auto found = shops.Open();
    ASSERT_EQ(found.size(), 1u);
    // The stored shop is still held by the fixture, so the query returns that same object instead
    // of loading a second copy.
    EXPECT_EQ(found[0].get(), shop.get()) << "an object in memory is returned as it is";

    Query companies("select * from TCompany order by Name", &connector());
    EXPECT_EQ(companies.Open().size(), 2u) << "the shop is a company too";
}

TEST_P(Queries, StartingWithTakesTheTextLiterally) {
    // Matching is case-sensitive and literal. "c" matches nothing, and % or _ are ordinary
    // characters rather than wildcards. A start longer than the name ("Cleopatra") matches
    // nothing.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"C", {"Cleo"}},
        {"Cle", {"Cleo"}},
        {"Cleo", {"Cleo"}},
        {"Cleopatra", {}},
        {"c", {}},  // as written: a small letter is another text
        {"%", {}},  // pattern characters are text
        {"_ea", {}},
    };
    for (const auto& [start, names] : cases) {
        SCOPED_TRACE(start);
        Query query("select * from TPerson where Name starting with :Start order by Name", &connector());
        query.SetParam("Start", start);
        EXPECT_EQ(Names(query), names);
    }
}

TEST_P(Queries, ParameterTextIsDataNotSql) {
    Query query("select * from TPerson where Name = :N", &connector());
    query.SetParam("N", std::string("x' or '1'='1"));
    // The text is compared as a name and matches none.
    EXPECT_TRUE(query.Open().empty());
    Query all("select * from TPerson", &connector());
    // The table is still intact, with all four persons.
    EXPECT_EQ(all.Open().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Connectors, Queries, ::testing::Values(StoreKind::Firebird, StoreKind::Memory), StoreName);

// The objects a query lists are read with a few statements, never one per object: the rows of a
// derived class's later tables are read for a batch of objects at a time, from a connector that
// has none of them in memory.
TEST(ListedLoad, ReadsTheLaterTablesOfManyObjectsInFewStatements) {
    RegisterTestModel();
    FirebirdBackdoor backdoor;
    // The 120 employees are read 50 objects per statement, so their Employee rows take 50 + 50 +
    // 20, which is three statements.
    constexpr int kEmployees = 120;  // fifty objects a statement: three statements
    std::vector<std::string> ids;
    {
        kp::Connector& connector = backdoor.GetConnector();
        connector.StartTransaction();
        // Five plain persons follow the employees. Names run from Person 1000 to Person 1124 and
        // all have four digits, so name order is creation order.
        for (int i = 0; i < kEmployees + 5; ++i) {
            kp::Handle<TPerson> person = i < kEmployees ? kp::Handle<TPerson>(Create<TEmployee>(&connector))
                                                        : Create<TPerson>(&connector);
            person->SetName("Person " + std::to_string(1000 + i));
            if (auto* employee = dynamic_cast<TEmployee*>(person.get())) {
                employee->SetSalary(i * 10000);
                employee->SetTitle("Title " + std::to_string(i));
            }
            person->Store();
            ids.push_back(person->Id());
        }
        connector.CommitTransaction();
    }
    for (bool rowMissing : {false, true}) {
        SCOPED_TRACE(rowMissing ? "a later row missing" : "every row there");
        // With one Employee row gone, opening the query must fail instead of loading a half-read
        // employee. The failing pass comes second, after the full checks.
        if (rowMissing) backdoor.DeleteRow("Employee", ids[77]);
        // A new connector on the same database has none of the objects in memory, so every object
        // must be read from the rows.
        kp::RelationalConnector fresh(backdoor.Relational().GetDatabase());
        Query query("select * from TPerson order by Name", &fresh);
        if (rowMissing) {
            EXPECT_THROW(query.Open(), kp::PersistenceError);
            continue;
        }
        std::uint64_t before = fresh.StatementsRun();
        const auto people = query.OpenAs<TPerson>();
        EXPECT_EQ(fresh.StatementsRun() - before, 1u + 3u) << "the list, then the Employee rows of 50 objects each";
        // A search listing its first rows: their identities in order, then their rows by Id.
        kp::RelationalConnector other(backdoor.Relational().GetDatabase());
        Query firstRows("select * from TPerson where Name starting with :Start order by Name desc", &other);
        firstRows.SetParam("Start", std::string("Person 1"));
        // Starting with "Person 1" matches all 125 names. In descending order, the first 60 are n
        // = 124 down to 65: the five plain persons 120 to 124, then 55 employees, which are read
        // as 50 and then 5.
        firstRows.SetMaxRows(60);
        before = other.StatementsRun();
        const auto listed = firstRows.OpenAs<TPerson>();
        EXPECT_EQ(other.StatementsRun() - before, 1u + 1u + 2u)
            << "the identities, then the 5 persons, then the 55 employees 50 a statement";
        ASSERT_EQ(listed.size(), 60u);
        for (int i = 0; i < 60; ++i) {
            SCOPED_TRACE(i);
            // Entry i is person 124 - i, by descending name order.
            const int n = kEmployees + 4 - i;
            EXPECT_EQ(listed[i]->Id(), ids[n]);
            EXPECT_EQ(listed[i]->GetName(), "Person " + std::to_string(1000 + n));
            auto* employee = dynamic_cast<TEmployee*>(listed[i].get());
            // Only persons created below kEmployees load as TEmployee.
            ASSERT_EQ(employee != nullptr, n < kEmployees);
            if (employee) EXPECT_EQ(employee->GetTitle(), "Title " + std::to_string(n));
        }
        ASSERT_EQ(people.size(), static_cast<std::size_t>(kEmployees + 5));
        for (int i = 0; i < kEmployees + 5; ++i) {
            SCOPED_TRACE(i);
            // Ascending name order equals creation order, so entry i is the i-th stored person.
            EXPECT_EQ(people[i]->Id(), ids[i]);
            auto* employee = dynamic_cast<TEmployee*>(people[i].get());
            ASSERT_EQ(employee != nullptr, i < kEmployees);
            if (!employee) continue;
            EXPECT_EQ(employee->GetSalary(), i * 10000);
            EXPECT_EQ(employee->GetTitle(), "Title " + std::to_string(i));
        }
    }
}

}  // namespace
}  // namespace kvtest
