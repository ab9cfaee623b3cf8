// Finding patients by the start of a name, by last and first name together, by an account number
// or by the date of birth, on a real database.
#include "Core/Model/People/PatientSearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "Core/Model/People/Entities.h"
#include "Platform/Persistence/Dates.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

using kv::TRespondent;

// Five patients on the fixture's connector. Turner and Turnbull share the birth day 1961-05-01,
// Turnbull's with a time of 0.75. Carmen's account T_1 holds an underscore, and "van Dijk" starts
// in lower case.
class PatientSearchTest : public ModelDatabaseTest {
protected:
    void SetUp() override {
        ModelDatabaseTest::SetUp();
        Add("Alice", "Turner", "", Day(1961, 5, 1));
        Add("Bruno", "Keller", "ACC-77", Day(1978, 2, 15));
        Add("Tobias", "Turnbull", "", Day(1961, 5, 1) + 0.75);  // stored with a time of day
        Add("Carmen", "Diaz", "T_1", Day(1961, 5, 2));
        Add("Lena", "van Dijk", "", Day(1961, 4, 30));
    }

    // Converts a calendar date to kp::DateTime at the start of the local day, so adding 0.75 keeps
    // the same date with a later time.
    static kp::DateTime Day(int year, unsigned month, unsigned day) {
        return kp::FromLocalDays(std::chrono::local_days(std::chrono::year(year) / month / day));
    }

    // Stores a patient on any connector without an account record; used to fill in-memory
    // connectors that share nothing with the database.
    static void Add(kp::Connector& connector, const std::string& first, const std::string& last, kp::DateTime born) {
        auto patient = kp::Create<TRespondent>(&connector);
        patient->SetFirstName(first);
        patient->SetLastName(last);
        patient->SetDOB(born);
        patient->Store();
    }

    // Writes to the fixture's connector. A non-empty account number goes into a separate
    // TRespondentInfo record that takes the patient's id.
    void Add(const std::string& first, const std::string& last, const std::string& account, kp::DateTime born = 0) {
        auto patient = kp::Create<TRespondent>(&connector());
        patient->SetFirstName(first);
        patient->SetLastName(last);
        patient->SetDOB(born);
        patient->Store();
        if (!account.empty()) {
            auto info = kp::Create<kv::TRespondentInfo>(&connector());
            info->SetId(patient->Id());
            info->SetAccountNumber(account);
            info->Store();
        }
    }

    // Builds "Last, First" strings in the order the search returned them, so each comparison
    // checks the order as well.
    static std::vector<std::string> Names(const std::vector<kp::Handle<TRespondent>>& patients) {
        std::vector<std::string> names;
        for (const auto& patient : patients) names.push_back(patient->GetLastName() + ", " + patient->GetFirstName());
        return names;
    }

    // Rows this database connection has read by scanning tables so far.
    std::int64_t ScannedRows() {
        // Reads the sequential-read counter for this attachment from Firebird's monitoring tables;
        // only the difference between two calls is meaningful.
        const auto rows = db->Select(
            "SELECT r.MON$RECORD_SEQ_READS FROM MON$ATTACHMENTS a JOIN MON$RECORD_STATS r ON r.MON$STAT_ID = "
            "a.MON$STAT_ID WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        return std::stoll(rows.at(0).at(0));
    }
};

TEST_F(PatientSearchTest, FindsByTheStartOfANameOrByAWholeAccountNumber) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // Leading and trailing spaces are ignored and only the start of a name matches ("urner" finds
    // nobody). The lowercase "turner" finds Turner, yet "Van" does not find "van Dijk". An account
    // number must match in full, and results are ordered by last name.
    const Case cases[] = {
        {"Tur", {"Turnbull, Tobias", "Turner, Alice"}},
        {"turner", {"Turner, Alice"}},
        {"  Turner ", {"Turner, Alice"}},
        {"Bru", {"Keller, Bruno"}},
        {"To", {"Turnbull, Tobias"}},
        {"van", {"van Dijk, Lena"}},
        {"Van", {}},
        {"ACC-77", {"Keller, Bruno"}},
        {"ACC", {}},
        {"urner", {}},
        {"", {}},
        {"   ", {}},
        // Pattern characters are text, never a pattern: they match no name, and an account
        // number holding one still compares whole.
        {"%", {}},
        {"T_rner", {}},
        {"T_1", {"Diaz, Carmen"}},
        {"x' or '1'='1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Names(kv::FindPatients(connector(), c.text)), c.names);
    }
}

// A pasted text longer than any name or account number finds nobody, and never fails; on the
// in-memory connector too.
TEST_F(PatientSearchTest, APastedLongTextFindsNobody) {
    kp::MemoryConnector memory;
    auto patient = kp::Create<TRespondent>(&memory);
    patient->SetFirstName("Alice");
    patient->SetLastName("Turner");
    patient->Store();
    // Three texts of 300 characters each: letters only, a matching last name padded out, and
    // pattern characters only.
    const std::string texts[] = {std::string(300, 'x'), "Turner" + std::string(294, 'x'), std::string(300, '%')};
    for (kp::Connector* searched : {static_cast<kp::Connector*>(&connector()), static_cast<kp::Connector*>(&memory)}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(text.substr(0, 8) + (searched->IsRelational() ? " (Firebird)" : " (memory)"));
            std::vector<kp::Handle<TRespondent>> found;
            // Assigned inside EXPECT_NO_THROW, so a throwing search is reported and the emptiness
            // check still runs on an empty vector.
            EXPECT_NO_THROW(found = kv::FindPatients(*searched, text));
            EXPECT_TRUE(found.empty());
        }
    }
}

TEST_F(PatientSearchTest, FindsByTheStartsOfTheLastAndFirstNamesTogether) {
    // After these two adds, the database holds the same five names that the memory connector gets
    // below. The other fixture patients match no case, so both connectors must give identical
    // results.
    Add("Alicia", "Turner", "");
    Add("Alice", "Turnbull", "");
    struct Case {
        const char* last;
        const char* first;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"Turner", "Alice", {"Turner, Alice"}},
        {"Turner", "Ali", {"Turner, Alice", "Turner, Alicia"}},
        {"tur", "al", {"Turnbull, Alice", "Turner, Alice", "Turner, Alicia"}},
        {" Turn ", " Tob ", {"Turnbull, Tobias"}},
        {"Alice", "Turner", {}},  // the order matters
        {"van", "Lena", {"van Dijk, Lena"}},
        {"Turner", "", {}},
        {"", "Alice", {}},
        {"T%", "A%", {}},
        {"Turner", "x' or '1'='1", {}},
    };
    kp::MemoryConnector memory;
    const std::pair<const char*, const char*> names[] = {
        {"Alice", "Turner"}, {"Alicia", "Turner"}, {"Alice", "Turnbull"}, {"Tobias", "Turnbull"}, {"Lena", "van Dijk"}};
    for (const auto& [first, last] : names) Add(memory, first, last, 0);
    // A new relational connector on the same database has nothing cached, so its results come from
    // reading the rows.
    kp::RelationalConnector fresh(db->Database());
    for (kp::Connector* searched : {static_cast<kp::Connector*>(&fresh), static_cast<kp::Connector*>(&memory)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.last) + " / " + c.first + (searched->IsRelational() ? " (Firebird)" : " (memory)"));
            EXPECT_EQ(Names(kv::FindPatientsByName(*searched, c.last, c.first)), c.names);
        }
    }
    // A limit of 2 keeps the first two of the three "Tur"/"A" matches in name order, which drops
    // "Turner, Alicia".
    EXPECT_EQ(Names(kv::FindPatientsByName(connector(), "Tur", "A", 2)),
              (std::vector<std::string>{"Turnbull, Alice", "Turner, Alice"}));
}

TEST_F(PatientSearchTest, FindsByTheDayOfBirthWhateverTheTimeOfDay) {
    kp::MemoryConnector memory;
    Add(memory, "Alice", "Turner", Day(1961, 5, 1));
    Add(memory, "Tobias", "Turnbull", Day(1961, 5, 1) + 0.75);
    Add(memory, "Carmen", "Diaz", Day(1961, 5, 2));
    struct Case {
        kp::DateTime day;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {Day(1961, 5, 1), {"Turnbull, Tobias", "Turner, Alice"}},
        {Day(1961, 5, 1) + 0.5, {"Turnbull, Tobias", "Turner, Alice"}},
        {Day(1961, 5, 2), {"Diaz, Carmen"}},
        {Day(1962, 5, 1), {}},
    };
    kp::RelationalConnector fresh(db->Database());
    for (kp::Connector* searched : {static_cast<kp::Connector*>(&fresh), static_cast<kp::Connector*>(&memory)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.day) + (searched->IsRelational() ? " (Firebird)" : " (memory)"));
            EXPECT_EQ(Names(kv::FindPatientsBornOn(*searched, c.day)), c.names);
        }
    }
    // A limit of 1 keeps the first patient in name order; a limit of 0 returns nobody rather than
    // meaning no limit.
    EXPECT_EQ(Names(kv::FindPatientsBornOn(connector(), Day(1961, 5, 1), 1)), std::vector<std::string>{"Turnbull, Tobias"});
    EXPECT_TRUE(kv::FindPatientsBornOn(connector(), Day(1961, 5, 1), 0).empty());
}

TEST_F(PatientSearchTest, AWideSearchStopsAtTheLimitInNameOrder) {
    // The five Tanners sort before Turnbull and Turner. So the limit of 3 keeps three of them, and
    // without a limit "T" finds the five plus those two, seven in all.
    for (int i = 0; i < 5; ++i) Add("Patient", "Tanner " + std::to_string(i), "");
    EXPECT_EQ(Names(kv::FindPatients(connector(), "T", 3)),
              (std::vector<std::string>{"Tanner 0, Patient", "Tanner 1, Patient", "Tanner 2, Patient"}));
    EXPECT_EQ(kv::FindPatients(connector(), "T").size(), 7u);
    EXPECT_TRUE(kv::FindPatients(connector(), "T", 0).empty());
}

TEST_F(PatientSearchTest, ANewConnectionFindsWhatAnotherStoredWithoutReadingWholeTables) {
    kp::RelationalConnector fresh(db->Database());
    const std::int64_t scannedBefore = ScannedRows();
    EXPECT_EQ(Names(kv::FindPatients(fresh, "Turn")), (std::vector<std::string>{"Turnbull, Tobias", "Turner, Alice"}));
    EXPECT_EQ(Names(kv::FindPatients(fresh, "ACC-77")), std::vector<std::string>{"Keller, Bruno"});
    EXPECT_EQ(Names(kv::FindPatientsByName(fresh, "Turn", "Al")), std::vector<std::string>{"Turner, Alice"});
    EXPECT_EQ(Names(kv::FindPatientsBornOn(fresh, Day(1978, 2, 15))), std::vector<std::string>{"Keller, Bruno"});
    // A difference of zero means none of the four searches above read a table sequentially.
    EXPECT_EQ(ScannedRows() - scannedBefore, 0) << "a search reads its patients through indexes";
}

}  // namespace
}  // namespace kvtest
