/*
 * Tests the clinical model: how prescriptions derive their daily-dose text, expiry, dispensed text
 * and price; how vital-sign formulas behave at their edges; how laboratory records round-trip; how
 * templates and fields are disposed; how stylus phrase and pick-list libraries keep their links;
 * and how the schema registers these classes. Most tests go through ClinicalTest, which keeps one
 * model database for the whole suite and gives each test a fresh relational connector, installed
 * as the default connector. Before any direct SQL count or select, a test calls Settle to commit
 * the connector's open transaction, so the database's own statements see the model's writes.
 * Formula tests run without a fixture, and a few tests use an in-memory connector when nothing
 * needs to reach the database.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/Model/Clinical/Laboratory.h"
#include "Core/Model/Clinical/Prescriptions.h"
#include "Core/Model/Clinical/Stylus.h"
#include "Core/Model/Clinical/Templates.h"
#include "Core/Model/Clinical/VitalSigns.h"
#include "Core/Model/History/HistoryManager.h"
#include "Core/Model/People/Entities.h"
#include "Core/Model/People/People.h"
#include "tests/Core/Model/ModelChecks.h"
#include "tests/Core/Model/ModelFixture.h"
#include "tests/fixtures/TempFolder.h"

namespace kvtest {
namespace {

using kv::TScript;
using kv::TVitalSigns;

// 2025-12-09 in the suite's day count.
constexpr kp::DateTime kDay = 46000;

// Building the whole model's schema is slow, so a suite shares one database; each test gets a
// connector of its own (an empty cache) and checks only rows of the objects it made.
class ClinicalTest : public ModelTest {
protected:
    // Drops the shared database once the last test of the suite has run, so the next suite builds
    // its own.
    static void TearDownTestSuite() { Shared().reset(); }
    // The database is created lazily by the first test and reused by later ones, so tests must not
    // depend on the database being empty; they check only rows they made themselves.
    void SetUp() override {
        ModelTest::SetUp();
        if (!Shared()) Shared() = std::make_unique<ModelDatabase>();
        db = Shared().get();
        // A new connector per test means nothing is served from an earlier test's object cache,
        // although the underlying database is shared.
        connector_ = std::make_unique<kp::RelationalConnector>(db->Database());
        // Making this the default connector lets model calls given a null connector, such as
        // GetDocumentForDate(..., nullptr, ...), work against this test's connector.
        kp::Connector::SetDefault(connector_.get());
    }
    // Commits before the base teardown and releases the connector only afterwards, so no
    // transaction is left open on the shared database when the next test starts.
    void TearDown() override {
        Settle();
        ModelTest::TearDown();
        connector_.reset();
    }
    kp::RelationalConnector& connector() { return *connector_; }

    // Ends the connector's open transaction, so another transaction sees what the model wrote.
    void Settle() {
        while (connector().InTransaction()) connector().CommitTransaction();
    }
    // Runs a count query with bound parameters and returns the first cell of the first row as an
    // int. It settles first, otherwise the database's own statement would not see the connector's
    // uncommitted rows.
    int CountWhere(const std::string& sql, const std::vector<std::string>& params) {
        Settle();
        return std::stoi(db->Select(sql, params)[0][0]);
    }
    // Many records need a stored respondent to reference; each call creates a new one, so tests
    // never share a patient.
    kp::Handle<kv::TRespondent> StoredRespondent() {
        auto respondent = kp::Create<kv::TRespondent>(&connector());
        respondent->Store();
        return respondent;
    }

    // Points at the suite's shared database for direct Execute and Select calls; valid from SetUp
    // until the suite tears down.
    ModelDatabase* db = nullptr;

private:
    // A function-local static holds the suite's database, so SetUp and TearDownTestSuite reach the
    // same pointer without a static data member.
    static std::unique_ptr<ModelDatabase>& Shared() {
        static std::unique_ptr<ModelDatabase> database;
        return database;
    }
    std::unique_ptr<kp::RelationalConnector> connector_;
};

// ---- prescriptions ---------------------------------------------------------------------------

struct ScriptCase {
    // One row of kScriptCases: the inputs a prescription is stored with and the daily text and
    // expiry offset expected back.
    const char* dosage;
    const char* frequency;
    double quantityPerDos;
    double quantity;
    double refills;
    const char* daily;
    // The first case traces as: 2 per dose × 5 × 3 times a day gives "30 mg", and 30 × (0 + 1) /
    // (2 × 3) gives 5 days.
    double days;  // ExpDate - StartDate
};

// Worked out by hand from the rules: daily = QuantityPerDos x each number x times per day, then
// the units; days = Quantity x (Refills + 1) / (QuantityPerDos x times per day), 180 when that
// product is 0, rounded half to even. "BID" is a frequency record of 2 times per day.
const ScriptCase kScriptCases[] = {
    {"5mg", "3", 2, 30, 0, "30 mg", 5},
    {"5/10 mg", "2", 1, 45, 0, "10 /20 mg", 22},  // 22.5 rounds to the even 22
    {"5mg", "3", 1, 30, 2, "15 mg", 30},
    {"2.5 mg", "BID", 1, 15, 0, "5 mg", 8},  // 7.5 rounds to the even 8
    {"0.5mg", " 3 ", 1, 9, 0, "1.5 mg", 3},
    {"two tablets", "2", 1, 10, 0, "0 two tablets", 5},
    {"5mg", "0", 1, 30, 0, "5mg prn", 180},
    {"5mg", "QHS", 1, 30, 0, "5mg prn", 180},  // no frequency record of that name
    {"5mg", "-1", 1, 30, 0, "See Instructions", -30},
    {"5mg", "-2", 1, 10, 0, "", -5},
    {"1/2/4mg", "1.5", 2, 21, 1, "3 /6 /12 mg", 14},
    // Each number with its own unit: each multiplied, each keeping its unit.
    {"875mg/125mg", "2", 1, 28, 0, "1750 mg/250 mg", 14},
    {"875 mg / 125 mg", "BID", 1, 28, 0, "1750 mg/250 mg", 14},
    {"5mg/10mg/20mcg", "1", 2, 20, 0, "10 mg/20 mg/40 mcg", 10},
    {"5/10mg", "2", 1, 20, 0, "10 /20 mg", 10},  // the first number has no unit: one units text
    {"5mg/", "2", 1, 20, 0, "10 mg/", 10},       // nothing after the slash: as before
};

// A frequency record named BID with 2 times per day is stored first, so the word frequencies in
// the table resolve to 2. For example, "1/2/4mg" at 1.5 times a day with 2 per dose gives 3/6/12
// mg, and 21 × 2 / (2 × 1.5) = 14 days. A frequency of -1 gives -30 days (30 / -1).
TEST_F(ClinicalTest, ScriptDailyTextAndExpiryFollowDosageFrequencyAndQuantity) {
    auto bid = kp::Create<kv::TDrugFrequency>(&connector());
    bid->SetName("BID");
    bid->SetTimesPerDay(2);
    bid->Store();
    for (const ScriptCase& c : kScriptCases) {
        // Names the dosage and frequency in any failure, since every case runs inside the same
        // test.
        SCOPED_TRACE(std::string(c.dosage) + " / " + c.frequency);
        auto script = kp::Create<TScript>(&connector());
        script->SetStartDate(kDay);
        script->SetDosage(c.dosage);
        script->SetFrequency(c.frequency);
        script->SetQuantityPerDos(c.quantityPerDos);
        script->SetQuantity(c.quantity);
        script->SetRefills(c.refills);
        script->Store();
        // ExpDate is set only by Store, so it must be read after the store call above.
        EXPECT_EQ(script->GetExpDate(), kDay + c.days);
        EXPECT_EQ(script->GetDaily(), c.daily);
    }
}

// This switch changes how Store computes ExpDate: days become dosage / per dose / frequency
// instead of being derived from quantity. For example, "30" at 3 a day with 2 per dose gives 5
// days, and "45" at 2 a day gives 22.5, which is expected as 22. The switch is set on a shared
// settings object and is not reset in this test.
TEST_F(ClinicalTest, ScriptExpiryFromDosageDividesTheDoseByQuantityAndFrequency) {
    kv::ModelSwitches().ScriptExpiryFromDosage = true;
    // {dosage, frequency, quantity per dose, days}: dosage / per dose / frequency, 90 without a
    // positive frequency, 0 doses for a dosage that is not a plain number.
    const std::vector<std::tuple<std::string, std::string, double, double>> cases = {
        {"30", "3", 2, 5}, {"45", "2", 1, 22}, {"5mg", "2", 1, 0}, {"30", "0", 1, 90}, {"30", "2", 0, 0}};
    // Quantity is fixed at 1000 for every case, so only dosage, frequency and per-dose amount can
    // account for the expected days.
    for (const auto& [dosage, frequency, perDose, days] : cases) {
        SCOPED_TRACE(dosage + " / " + frequency);
        auto script = kp::Create<TScript>(&connector());
        script->SetStartDate(kDay);
        script->SetDosage(dosage);
        script->SetFrequency(frequency);
        script->SetQuantityPerDos(perDose);
        script->SetQuantity(1000);
        script->Store();
        EXPECT_EQ(script->GetExpDate(), kDay + days);
    }
}

// Checks that a plain TScript Store computes the expiry and nothing else from the document's store
// path. Creation date, document date and main group stay unset.
TEST_F(ClinicalTest, ScriptStoreOnlyComputesTheExpiry) {
    auto script = kp::Create<TScript>(&connector());
    // The default start date is today's local date with the time of day cut off.
    EXPECT_EQ(script->GetStartDate(), std::floor(kv::LocalNow())) << "a new prescription starts today";
    script->SetStartDate(kDay);
    script->SetQuantityPerDos(0);
    script->SetFrequency("2");
    script->SetDosage("5mg");
    script->SetQuantity(30);
    script->Store();
    // With a per-dose amount of 0, the divisor in the expiry rule is 0, so the 180-day fallback
    // applies.
    EXPECT_EQ(script->GetExpDate(), kDay + 180) << "stored with no dose per intake";
    EXPECT_EQ(script->GetDaily(), "10 mg");
    // Reading GetDaily above rewrote a per-dose amount of 0 as 1, so the order of these checks
    // matters: the expiry was computed before that read.
    EXPECT_EQ(script->GetQuantityPerDos(), 1) << "reading the daily dose fills in one per intake";
    // None of the document's store preparation.
    EXPECT_EQ(script->GetDateCreated(), 0);
    EXPECT_EQ(script->GetBaseDocTheDate(), 0);
    EXPECT_EQ(script->GetMainGroup(), nullptr);

    // A template script has an explicit ExpDate that Store must not overwrite with a computed one.
    auto templ = kp::Create<TScript>(&connector());
    templ->SetIsTemplate(true);
    templ->SetExpDate(kDay + 3);
    templ->SetQuantity(30);
    templ->SetFrequency("1");
    templ->Store();
    EXPECT_EQ(templ->GetExpDate(), kDay + 3) << "a template keeps its expiry";
}

// Both values are computed in memory, so an in-memory connector is enough.
TEST_F(ClinicalTest, ScriptDispensedAndPrice) {
    kp::MemoryConnector memory;
    auto script = kp::Create<TScript>(&memory);
    script->SetQuantity(30);
    script->SetRefills(1);
    script->SetForm("tablets");
    // The dispensed amount covers the original fill plus refills: 30 × (1 + 1) = 60.
    EXPECT_EQ(script->GetDispensed(), "60 tablets dispensed");
    script->SetQuantity(2.5);
    script->SetRefills(0);
    script->SetForm("ml");
    // A fractional quantity prints with its decimals, and 2.5 × (0 + 1) stays 2.5.
    EXPECT_EQ(script->GetDispensed(), "2.5 ml dispensed");

    // {cost, quantity, price}, in ten-thousandths.
    const std::vector<std::tuple<std::int64_t, double, std::int64_t>> prices = {
        {12345, 3, 37035}, {30000, 1.5, 45000}, {1, 0.5, 0}, {3, 0.5, 2}, {1, 1.5, 2}};
    // Price is cost × quantity in the same units. 12345 × 3 = 37035 and 30000 × 1.5 = 45000. The
    // halves 0.5, 1.5 and 1.5 are expected as 0, 2 and 2, which matches rounding half to even.
    for (const auto& [cost, quantity, price] : prices) {
        script->SetCost(cost);
        script->SetQuantity(quantity);
        EXPECT_EQ(script->GetPrice(), price) << cost << " x " << quantity;
    }
}

// A numeric frequency is parsed directly. A word needs a lookup of frequency records, which the
// in-memory connector cannot serve, so it throws InvalidTypeCast.
TEST_F(ClinicalTest, FrequencyWordNeedsTheRelationalConnector) {
    kp::MemoryConnector memory;
    auto script = kp::Create<TScript>(&memory);
    script->SetFrequency("4");
    EXPECT_EQ(script->GetFrequencyValue(), 4);
    script->SetFrequency("BID");
    EXPECT_THROW(script->GetFrequencyValue(), kp::InvalidTypeCast);
}

// The frequency name holds both quote characters. It is found only if the lookup passes the name
// as a bound parameter and compares it literally.
TEST_F(ClinicalTest, FrequencyWordIsBoundNotSpliced) {
    auto odd = kp::Create<kv::TDrugFrequency>(&connector());
    odd->SetName("q\"4h' or 1=1");
    odd->SetTimesPerDay(6);
    odd->Store();
    auto script = kp::Create<TScript>(&connector());
    script->SetFrequency("q\"4h' or 1=1");
    // The stored record's 6 times per day comes back for the exact name.
    EXPECT_EQ(script->GetFrequencyValue(), 6);
    script->SetFrequency("\" or \"\"=\"");
    // A name that matches no record gives 0 rather than matching every row.
    EXPECT_EQ(script->GetFrequencyValue(), 0);
}

// ExtractDosageUnitsEx fills values with each leading number and units with the rest, and cuts the
// dosage string down to its number part. A dosage with no leading number gives a single 0 and
// keeps the whole text as units.
TEST_F(ClinicalTest, DosageSplitsIntoNumbersAndUnits) {
    struct Split {
        std::string dosage;
        std::vector<double> values;
        std::string units;
        std::string numberPart;
    };
    const std::vector<Split> splits = {
        {"5mg", {5}, "mg", "5"},
        {"5/10 mg", {5, 10}, "mg", "5/10 "},
        {"two tablets", {0}, "two tablets", ""},
        {"2.5", {2.5}, "", "2.5"},
        {".5mg", {0}, ".5mg", ""},  // a separator without a digit before it is no number
        {"1e2 units", {1}, "e2 units", "1"},
        {"5/", {5}, "", "5/"},
    };
    // Each case starts from a fresh values vector and units string, so no output carries over
    // between cases.
    for (const Split& s : splits) {
        std::string dosage = s.dosage;
        std::vector<double> values;
        std::string units;
        kv::ExtractDosageUnitsEx(dosage, values, units);
        EXPECT_EQ(values, s.values) << s.dosage;
        EXPECT_EQ(units, s.units) << s.dosage;
        EXPECT_EQ(dosage, s.numberPart) << s.dosage;
    }
    // A number text that holds a digit and is still no number is a conversion error, not a dose
    // of 0; the separator is taken into the number text whatever follows it.
    for (const char* malformed : {"5..mg", "1.2.5mg", "5/1..2 mg"}) {
        std::string dosage = malformed;
        std::vector<double> values;
        std::string units;
        EXPECT_THROW(kv::ExtractDosageUnitsEx(dosage, values, units), kv::EConvertError) << malformed;
    }
    // The same conversion error surfaces through GetDaily on a script with a frequency. The exact
    // message names the failing number text "5..".
    auto script = kp::Create<TScript>(&connector());
    script->SetDosage("5..mg");
    script->SetFrequency("2");
    // An explicit try is used instead of EXPECT_THROW so the error's message can also be checked.
    try {
        (void)script->GetDaily();
        ADD_FAILURE() << "the daily dose read a malformed number";
    } catch (const kv::EConvertError& error) {
        EXPECT_STREQ(error.what(), "'5..' is not a valid floating point value");
    }
    // IsNumberText allows surrounding spaces, a sign, an exponent and a trailing point. It rejects
    // a bare exponent marker, two points and a lone sign.
    EXPECT_TRUE(kv::IsNumberText(" -1.5E+3 "));
    EXPECT_TRUE(kv::IsNumberText("5."));
    EXPECT_FALSE(kv::IsNumberText("5e"));
    EXPECT_FALSE(kv::IsNumberText("1.2.3"));
    EXPECT_FALSE(kv::IsNumberText("-"));
}

// A user whose locale writes numbers with a decimal comma: the comma is the separator of the
// number test and of a dosage, and the point is not.
TEST_F(ClinicalTest, NumbersFollowTheUsersDecimalComma) {
    // The temporary folder holds a compiled German locale, so the test does not depend on the host
    // having one installed.
    kv::testing::TempFolder locales("kv-locale-");
    const fs::path german = locales.Path() / "de_DE.UTF-8";
    const std::string command = "localedef -c -i de_DE -f UTF-8 " + german.string() + " >/dev/null 2>&1";
    // The test is skipped, not failed, when localedef cannot run or produces no LC_NUMERIC
    // category.
    if (std::system(command.c_str()) == -1 || !fs::exists(german / "LC_NUMERIC"))
        GTEST_SKIP() << "no locale definitions here to build a decimal-comma locale from";
    ::setenv("LOCPATH", locales.Path().c_str(), 1);
    // The previous locale name is copied into a std::string because the pointer setlocale returns
    // may be overwritten by the next setlocale call.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    EXPECT_TRUE(kv::IsNumberText("2,5"));
    EXPECT_TRUE(kv::IsNumberText(" -1,5E+3 "));
    EXPECT_FALSE(kv::IsNumberText("2.5"));
    EXPECT_FALSE(kv::IsNumberText("1,2,3"));
    std::string dosage = "1,5/2,5 ml";
    std::vector<double> values;
    std::string units;
    kv::ExtractDosageUnitsEx(dosage, values, units);
    // With a comma as separator, "1,5/2,5 ml" splits into 1.5 and 2.5 with the unit "ml".
    EXPECT_EQ(values, (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(units, "ml");
    dosage = "2.5mg";
    kv::ExtractDosageUnitsEx(dosage, values, units);
    // The point now ends the number, so "2.5mg" reads as 2 followed by the units text ".5mg".
    EXPECT_EQ(values, (std::vector<double>{2})) << "a point is no separator here";
    EXPECT_EQ(units, ".5mg");
    dosage = "5,,mg";
    EXPECT_THROW(kv::ExtractDosageUnitsEx(dosage, values, units), kv::EConvertError);
    // Restores the saved numeric locale. Any failed EXPECT above still reaches here, but the
    // ASSERT on setlocale would return early without restoring.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ::unsetenv("LOCPATH");
}

// Both scripts are linked to one concept, so the concept link table holds a row for each.
TEST_F(ClinicalTest, DisposingAScriptRemovesOnlyItsConceptLinks) {
    auto kept = kp::Create<TScript>(&connector());
    kept->Store();
    auto gone = kp::Create<TScript>(&connector());
    gone->Store();
    auto concept_ = kp::Create<kv::TScriptConcept>(&connector());
    concept_->SetName("Hypertension");
    concept_->AddScripts(kept.get());
    concept_->AddScripts(gone.get());
    concept_->Store();
    // The index row is inserted directly so the test can show that a script's disposal does not
    // touch it.
    db->Execute("insert into INDEXED_DOCUMENTS (ID) values (?)", {gone->Id()});
    const std::string goneId = gone->Id();
    // Dispose deletes the script's own concept link rows through a direct statement.
    gone->Dispose();
    EXPECT_EQ(CountWhere("select count(*) from ScriptConcept_Scripts where childid = ?", {goneId}), 0);
    EXPECT_EQ(CountWhere("select count(*) from ScriptConcept_Scripts where childid = ?", {kept->Id()}), 1);
    EXPECT_EQ(CountWhere("select count(*) from INDEXED_DOCUMENTS where ID = ?", {goneId}), 1)
        << "a prescription leaves the document's index bookkeeping alone";
}

// A prescription's and a pharmacy's disposals replace the base object's follow-up: the group
// links that the current and the imaging user made to them stay. Each is retrieved by a fresh
// connection first.
TEST_F(ClinicalTest, ScriptsAndPharmaciesLeaveTheUsersGroupLinks) {
    // One stored creator acts as both the current and the imaging user. Both are cleared at the
    // end of the test, because they are global settings.
    auto user = kp::Create<kv::TCreator>(&connector());
    user->Store();
    kv::SetCurrentCreator(user.get());
    kv::SetImagingCreator(user.get());
    // Runs the same check for both classes through their metadata, creating each through the
    // generic CreateObject.
    for (const kp::ClassMetadata* cls : {&TScript::StaticMetadata(), &kv::TPharmacy::StaticMetadata()}) {
        SCOPED_TRACE(cls->name());
        auto made = kp::Handle<kp::Object>::Adopt(kp::CreateObject(*cls, &connector()));
        made->Store();
        const std::string id = made->Id();
        // The object's row must be committed before the link row is inserted directly against it.
        Settle();
        db->Execute("INSERT INTO MVObjectGroupLink (Class, Id, UpdateCount, MVObjectId, GroupId, CreatorId) "
                    "VALUES ('TMVObjectGroupLink', ?, 1, ?, 'G', ?)",
                    {"LINK-" + id, id, user->Id()});
        {
            // A separate connector retrieves the object, so the disposal runs on an object loaded
            // from the database rather than on the cached one. Its transaction is committed before
            // the scope ends.
            kp::RelationalConnector fresh(db->Database());
            auto object = kp::Handle<kp::Object>::Adopt(kp::RetrieveObject(*cls, id, &fresh, false));
            ASSERT_TRUE(object);
            object->Dispose();
            while (fresh.InTransaction()) fresh.CommitTransaction();
        }
        EXPECT_EQ(CountWhere("select count(*) from " + cls->mainTable() + " where id = ?", {id}), 0);
        // The group link made by the current user still exists after the object itself is gone.
        EXPECT_EQ(CountWhere("select count(*) from MVObjectGroupLink where MVObjectId = ?", {id}), 1);
    }
    kv::SetCurrentCreator(nullptr);
    kv::SetImagingCreator(nullptr);
}

// ---- vital signs -----------------------------------------------------------------------------

TEST(VitalSignsFormulas, HeightIsFeetAndInches) {
    // The digits after the point are the inches: 5.11 is 5 × 12 + 11 = 71, 5.1 and 5.10 are both
    // 61, and 5.5 and 5.05 are both 65. A height of 0 stays 0.
    const std::vector<std::pair<double, double>> heights = {{5.11, 71}, {5.5, 65}, {5.05, 65}, {5.1, 61},
                                                            {5.10, 61}, {6, 72},   {0, 0},     {4.001, 48}};
    for (const auto& [height, inches] : heights) EXPECT_EQ(TVitalSigns::HeightInInches(height), inches) << height;
}

// Heights are in the same feet-and-inches form as above, and weights are in pounds.
TEST(VitalSignsFormulas, BodyMassIndexAndSurface) {
    // weight x 703 / inches^2, and 0.007184 x kg^0.425 x cm^0.725.
    EXPECT_NEAR(TVitalSigns::CalcBMI(5.11, 150), 20.918468, 1e-6);
    EXPECT_NEAR(TVitalSigns::CalcBMI(6, 180), 24.409722, 1e-6);
    EXPECT_NEAR(TVitalSigns::CalcBMI(5.05, 130), 21.630769, 1e-6);
    EXPECT_NEAR(TVitalSigns::CalcBMI(5.1, 122), 23.049180, 1e-6);
    // A zero height gives a BMI of 0 instead of a division by zero.
    EXPECT_EQ(TVitalSigns::CalcBMI(0, 150), 0);
    EXPECT_NEAR(TVitalSigns::CalcBSA(6, 180), 2.038910, 1e-6);
    EXPECT_NEAR(TVitalSigns::CalcBSA(5.11, 150), 1.867851, 1e-6);
    EXPECT_NEAR(TVitalSigns::CalcBSA(5.5, 130), 1.648653, 1e-6);
    EXPECT_EQ(TVitalSigns::CalcBSA(0, 150), 0);
    // A negative height cannot be raised to a fractional power, and the function returns 0 for
    // that case.
    EXPECT_EQ(TVitalSigns::CalcBSA(-6, 180), 0) << "a failed computation gives 0";
}

// Only a BMI of exactly 0 gives no category. A negative BMI counts as underweight. Values just
// below 25 and 30, such as 24.999 and 29.999, stay in the lower category, so each border is
// inclusive from above.
TEST(VitalSignsFormulas, WeightCategoryAtTheBorders) {
    const std::vector<std::pair<double, std::string>> categories = {
        {0, ""},
        {-1, "Underweight"},
        {18.49, "Underweight"},
        {18.5, "Normal weight"},
        {24.95, "Normal weight"},
        {24.999, "Normal weight"},
        {25, "Overweight"},
        {29.95, "Overweight"},
        {29.999, "Overweight"},
        {30, "Obesity"},
        {52, "Obesity"},
    };
    for (const auto& [bmi, text] : categories) EXPECT_EQ(TVitalSigns::CalcBMIDesc(bmi), text) << bmi;
}

// Adds a helper that stores a vital-signs document for a respondent, dated at a given day and
// fraction of a day, with a height.
class VitalSignsTest : public ClinicalTest {
protected:
    // The document date is BaseDocTheDate, the date the lookups in these tests search by.
    kp::Handle<TVitalSigns> Stored(kv::TRespondent* respondent, kp::DateTime when, double height) {
        auto signs = kp::Create<TVitalSigns>(&connector());
        signs->SetRespondent(respondent);
        signs->SetBaseDocTheDate(when);
        signs->SetHeight(height);
        signs->Store();
        return signs;
    }
};

// The documents are stored out of date order, so the result must come from the latest date (kDay +
// 2.5), not from the last one stored.
TEST_F(VitalSignsTest, LastHeightComesFromTheLatestDate) {
    auto patient = StoredRespondent();
    auto other = StoredRespondent();
    EXPECT_EQ(TVitalSigns::GetLastHeight(*patient), 0) << "no vital signs yet";
    Stored(patient.get(), kDay, 5.5);
    Stored(patient.get(), kDay + 2.5, 5.114);
    Stored(patient.get(), kDay + 1, 6.01);
    Stored(other.get(), kDay + 9, 4.02);
    // The latest document's height was stored as 5.114 and is expected back as 5.11.
    EXPECT_EQ(TVitalSigns::GetLastHeight(*patient, &connector()), 5.11);
    // The other respondent's later document never affects the patient's result, and that
    // respondent's own latest height is returned.
    EXPECT_EQ(TVitalSigns::GetLastHeight(*other), 4.02);
}

// Two documents share kDay, one more falls on the next day, and another respondent has one on
// kDay.
TEST_F(VitalSignsTest, DocumentOfADayIgnoresTheTimeOfDay) {
    auto patient = StoredRespondent();
    auto morning = Stored(patient.get(), kDay + 0.25, 5.5);
    auto evening = Stored(patient.get(), kDay + 0.75, 5.5);
    auto nextDay = Stored(patient.get(), kDay + 1.1, 5.5);
    auto other = StoredRespondent();
    Stored(other.get(), kDay + 0.9, 5.5);
    // Any time on kDay finds the day's document. Of the two on that day, the evening one is
    // expected.
    EXPECT_EQ(TVitalSigns::GetDocumentForDate(patient.get(), nullptr, kDay + 0.01), evening->Id());
    EXPECT_EQ(TVitalSigns::GetDocumentForDate(patient.get(), &connector(), kDay + 1.99), nextDay->Id());
    // No document falls on kDay + 2, and a null respondent also yields an empty id.
    EXPECT_EQ(TVitalSigns::GetDocumentForDate(patient.get(), nullptr, kDay + 2), "");
    EXPECT_EQ(TVitalSigns::GetDocumentForDate(nullptr, nullptr, kDay), "");
    // The lookups must not leave a transaction level open on the default connector.
    EXPECT_EQ(connector().TransactionLevel(), 0) << "a read opens no level the host would have to end";
}

// A new document takes its technician from the signed-in second user at creation. With nobody
// signed in it is empty. The global is cleared afterwards.
TEST_F(VitalSignsTest, TechnicianIsTheSignedInSecondUser) {
    EXPECT_EQ(kp::Create<TVitalSigns>(&connector())->GetTechnician(), "");
    auto nurse = kp::Create<kv::TSecondUser>(&connector());
    nurse->SetName("Nurse Ann");
    kv::SetCurrentSecondUser(nurse.get());
    EXPECT_EQ(kp::Create<TVitalSigns>(&connector())->GetTechnician(), "Nurse Ann");
    kv::SetCurrentSecondUser(nullptr);
}

// ---- laboratory ------------------------------------------------------------------------------

TEST_F(ClinicalTest, LabRecordsStoreAndReadBack) {
    // The main group with this fixed id may already exist in the shared database from an earlier
    // test, so it is created only when missing.
    if (!kp::Retrieve<kv::TBaseGroup>(kv::kMainGroupMG5, &connector())) {
        auto mainGroup = kp::Create<kv::TBaseGroup>(&connector());
        mainGroup->SetId(kv::kMainGroupMG5);
        mainGroup->Store();
    }
    auto patient = StoredRespondent();
    // Builds a chain of records: laboratory, panel, order, ordered panel, test, result header,
    // result, plus a tracking day.
    auto lab = kp::Create<kv::TLaboratory>(&connector());
    lab->SetName("North Lab");
    lab->Store();
    auto panel = kp::Create<kv::TLabPanel>(&connector());
    panel->SetLaboratory(lab.get());
    panel->SetCode("CBC");
    panel->Store();
    auto order = kp::Create<kv::TObservationtOrder>(&connector());
    order->SetLaboratory(lab.get());
    order->SetOrderNumber("A-17");
    order->SetCollected(kDay);
    order->Store();
    // A freshly stored order reports a size of "0".
    EXPECT_EQ(order->GetFullSize(), "0");
    // Unlike a plain TScript, an order goes through the document store path, which picks the main
    // group stored above.
    ASSERT_NE(order->GetMainGroup(), nullptr) << "the document's store preparation chose a main group";
    EXPECT_EQ(order->GetMainGroup()->Id(), kv::kMainGroupMG5);
    auto ordered = kp::Create<kv::TTestPanel>(&connector());
    ordered->SetObservationOrder(order.get());
    ordered->SetLabPanel(panel.get());
    ordered->Store();
    auto test = kp::Create<kv::TLabTest>(&connector());
    test->SetRefRangeLow(3.5);
    test->SetRefRangeHigh(5.1);
    test->Store();
    auto header = kp::Create<kv::TTestResultHeader>(&connector());
    header->SetLabTest(test.get());
    header->SetRespondent(patient.get());
    header->Store();
    auto result = kp::Create<kv::TTestResult>(&connector());
    result->SetHeader(header.get());
    result->SetTestPanel(ordered.get());
    result->SetResultValue("4.2");
    result->Store();
    auto day = kp::Create<kv::TTestTrackDay>(&connector());
    day->SetRespondent(patient.get());
    day->SetMetering7(140);
    day->SetMeteringTime7(kDay + 0.5);
    day->Store();
    // Commits everything so the second connector below can read it.
    Settle();

    // Read back through a second connector, so nothing comes from the first one's cache.
    kp::RelationalConnector fresh(db->Database());
    auto readResult = kp::Retrieve<kv::TTestResult>(result->Id(), &fresh);
    ASSERT_TRUE(readResult);
    EXPECT_EQ(readResult->GetResultValue(), "4.2");
    // Each reference is followed through rows loaded by the fresh connector, which shows the ids
    // were stored and resolve back to the right records.
    EXPECT_EQ(readResult->GetTestPanel()->GetObservationOrder()->GetOrderNumber(), "A-17");
    EXPECT_EQ(readResult->GetTestPanel()->GetLabPanel()->GetLaboratory()->GetName(), "North Lab");
    EXPECT_EQ(readResult->GetHeader()->GetLabTest()->GetRefRangeHigh(), 5.1);
    EXPECT_EQ(readResult->GetHeader()->GetRespondent()->Id(), patient->Id());
    auto readDay = kp::Retrieve<kv::TTestTrackDay>(day->Id(), &fresh);
    EXPECT_EQ(readDay->GetMetering7(), 140);
    // A fractional day survives the round trip unchanged.
    EXPECT_EQ(readDay->GetMeteringTime7(), kDay + 0.5);
    while (fresh.InTransaction()) fresh.CommitTransaction();
}

// ---- templates and fields --------------------------------------------------------------------

TEST_F(ClinicalTest, NewTemplatePrintsMastheadHeaderAndFooter) {
    // The three print flags default to true on a new template, with nothing set.
    auto templ = kp::Create<kv::TTemplate>(&connector());
    EXPECT_TRUE(templ->GetPrintMastHead());
    EXPECT_TRUE(templ->GetPrintHeader());
    EXPECT_TRUE(templ->GetPrintFooter());
}

// The loop stores two values for the field being disposed and one for the kept field, all for the
// same patient.
TEST_F(ClinicalTest, DisposingATemplateFieldRemovesOnlyItsValues) {
    auto patient = StoredRespondent();
    auto gone = kp::Create<kv::TTemplateFields>(&connector());
    gone->Store();
    auto kept = kp::Create<kv::TTemplateFields>(&connector());
    kept->Store();
    for (kv::TTemplateFields* field : {gone.get(), gone.get(), kept.get()}) {
        auto value = kp::Create<kv::TTemplateFieldVal>(&connector());
        value->SetTemplateField(field);
        value->SetRespondent(patient.get());
        value->SetFieldVal("120/80");
        value->Store();
    }
    const std::string goneId = gone->Id();
    // Dispose deletes all value rows of this field and no others.
    gone->Dispose();
    EXPECT_EQ(CountWhere("select count(*) from templatefieldval where templatefieldid = ?", {goneId}), 0);
    EXPECT_EQ(CountWhere("select count(*) from templatefieldval where templatefieldid = ?", {kept->Id()}), 1);
}

// The field lives in a second database with its own connector, but its values are deleted through
// the default connector, which is this test's database.
TEST_F(ClinicalTest, TemplateFieldOfASecondConnectorDeletesValuesOnTheDefaultOne) {
    auto patient = StoredRespondent();
    ModelDatabase second;
    auto field = kp::Create<kv::TTemplateFields>(&second.Connector());
    field->Store();
    auto value = kp::Create<kv::TTemplateFieldVal>(&connector());
    value->SetRespondent(patient.get());
    value->Store();
    Settle();
    // The value row is repointed directly at the field's id. The two databases make their ids
    // separately, so the link can only be set in SQL.
    db->Execute("update templatefieldval set templatefieldid = ? where id = ?", {field->Id(), value->Id()});
    field->Dispose();
    // The value row on the default database is gone after the field in the other database is
    // disposed.
    EXPECT_EQ(CountWhere("select count(*) from templatefieldval where templatefieldid = ?", {field->Id()}), 0);
    while (second.Connector().InTransaction()) second.Connector().CommitTransaction();
}

// Stores chart-section fields and template fields in both the disposed group and the kept one, so
// the test can show that only the disposed group's members change.
TEST_F(ClinicalTest, DisposingAFieldGroupUnfilesItsFieldsOnly) {
    auto gone = kp::Create<kv::TChronFieldGroup>(&connector());
    gone->Store();
    auto kept = kp::Create<kv::TChronFieldGroup>(&connector());
    kept->Store();
    auto exam = kp::Create<kv::TPhysicalExamsField>(&connector());
    exam->SetGroup(gone.get());
    exam->Store();
    auto plan = kp::Create<kv::TPlanField>(&connector());
    plan->SetGroup(kept.get());
    plan->Store();
    auto templateField = kp::Create<kv::TTemplateFields>(&connector());
    templateField->SetGroup(gone.get());
    templateField->Store();
    auto otherTemplateField = kp::Create<kv::TTemplateFields>(&connector());
    otherTemplateField->SetGroup(kept.get());
    otherTemplateField->Store();
    const std::string goneId = gone->Id();
    // Disposing the group clears the group reference (id and class) of its fields and deletes the
    // group row, while the fields themselves stay.
    gone->Dispose();
    Settle();
    EXPECT_EQ(CountWhere("select count(*) from chronologicalfield where id in (?, ?)", {exam->Id(), plan->Id()}), 2)
        << "the chart-section fields are stored in the family's table";
    // A cleared reference reads back as two empty strings.
    EXPECT_EQ(db->Select("select groupid, groupclass from chronologicalfield where id = ?", {exam->Id()})[0],
              (std::vector<std::string>{"", ""}));
    EXPECT_EQ(db->Select("select groupid from chronologicalfield where id = ?", {plan->Id()})[0][0], kept->Id());
    EXPECT_EQ(db->Select("select groupid, groupclass from TemplateFields where id = ?", {templateField->Id()})[0],
              (std::vector<std::string>{"", ""}));
    EXPECT_EQ(db->Select("select groupid from TemplateFields where id = ?", {otherTemplateField->Id()})[0][0],
              kept->Id());
    EXPECT_EQ(CountWhere("select count(*) from ChronFieldGroup where id = ?", {goneId}), 0);
}

// ---- stylus libraries ------------------------------------------------------------------------

const std::string kRtfOpen = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 ";

// Helpers for stylus tests that write link rows and read columns straight from the shared
// database.
class StylusTest : public ClinicalTest {
protected:
    template <class T>
    kp::Handle<T> StoredWithId(const std::string& id) {
        if (auto existing = kp::Retrieve<T>(id, &connector())) return existing;
        auto object = kp::Create<T>(&connector());
        object->SetId(id);
        object->Store();
        return object;
    }
    // Inserts a link row directly. The row id is the two object ids joined, so the same pair
    // cannot be linked twice.
    void Link(const std::string& class1, const std::string& id1, const std::string& class2, const std::string& id2) {
        Settle();
        db->Execute("insert into O2OLink (Id, Object1Class, Object1ID, Object2Class, Object2ID) values (?, ?, ?, ?, ?)",
                    {id1 + id2, class1, id1, class2, id2});
    }
    // Reads the library column straight from the group's table after settling, so the value comes
    // from the database, not from the cache.
    std::string LibraryOf(const std::string& groupId) {
        Settle();
        return db->Select("select StylusLibraryID from StylusGroup where id = ?", {groupId})[0][0];
    }
    // The column name is joined into the SQL text, so only fixed column names are passed here; the
    // id is bound.
    int Links(const std::string& column, const std::string& id) {
        return CountWhere("select count(*) from O2OLink where " + column + " = ?", {id});
    }
};

// Setting Phrase also fills the upper-case plain search columns from its RTF text. The short
// column keeps the first 100 characters of the 250.
TEST_F(StylusTest, PhraseAndTextKeepUpperCasePlainSearchColumns) {
    kp::MemoryConnector memory;
    auto record = kp::Create<kv::TStylusRecord>(&memory);
    std::string plain;
    for (int i = 0; i < 25; ++i) plain += "abcdefghi\xe9";  // 250 characters, e-acute in 1252
    record->SetPhrase(kRtfOpen + plain + "}");
    std::string upper;
    for (int i = 0; i < 25; ++i) upper += "ABCDEFGHI\xc9";
    EXPECT_EQ(record->GetPhraseForSort(), upper);
    EXPECT_EQ(record->GetShortPhrase(), upper.substr(0, 100));
    EXPECT_EQ(record->GetPhrase(), kRtfOpen + plain + "}");
    // Formatting control words are dropped from the plain text. The space after "\\b0" is kept as
    // a single space in the result.
    record->SetText(kRtfOpen + "take \\b with\\b0  food}");
    EXPECT_EQ(record->GetUpperNoFormattedText(), "TAKE WITH FOOD");
    EXPECT_EQ(record->GetShortText(), "TAKE WITH FOOD");

    // Setting a pick list's name fills its upper-case and short forms the same way, keeping the
    // line break.
    auto list = kp::Create<kv::TStylusPickListRecord>(&memory);
    list->SetName(plain + "\r\nx");
    EXPECT_EQ(list->GetUpperName(), upper + "\r\nX");
    EXPECT_EQ(list->GetShortName(), upper.substr(0, 100));
}

// Two lists are stored, so the checks below can show both a match against another list and one
// excluded by its own id.
TEST_F(StylusTest, PickListNamesAreUniqueIgnoringCaseAndCarriageReturns) {
    auto list = kp::Create<kv::TStylusPickListRecord>(&connector());
    list->SetName("Allergies \"Seasonal\"");
    list->Store();
    auto other = kp::Create<kv::TStylusPickListRecord>(&connector());
    other->SetName("Medications");
    other->Store();
    using kv::TStylusPickListRecord;
    // The check ignores case. The next line shows it also ignores a carriage return inside the
    // name, and that it accepts an explicit connector.
    EXPECT_FALSE(TStylusPickListRecord::IsUniqueName("allergies \"seasonal\""));
    EXPECT_FALSE(TStylusPickListRecord::IsUniqueName("Allergies \"Seas\ronal\"", "", &connector()));
    // A record's own id is excluded, so renaming a list to its current name counts as unique.
    EXPECT_TRUE(TStylusPickListRecord::IsUniqueName("Allergies \"Seasonal\"", list->Id()));
    EXPECT_FALSE(TStylusPickListRecord::IsUniqueName("MEDICATIONS", list->Id()));
    // Doubled quotes make a different name. The line after shows that a name full of quotes
    // matches nothing, so the name is compared as a bound value.
    EXPECT_TRUE(TStylusPickListRecord::IsUniqueName("Allergies \"\"Seasonal\"\""));
    EXPECT_TRUE(TStylusPickListRecord::IsUniqueName("x\" or \"\"=\""));
    EXPECT_EQ(connector().TransactionLevel(), 0) << "a read opens no level the host would have to end";
}

// Free-form answers are kept as one line per item, each line the item id followed by the text. A
// line break inside an answer is stored as "\\par" and read back as CR LF.
TEST_F(StylusTest, FreeFormAnswersOneLinePerItem) {
    kp::MemoryConnector memory;
    auto list = kp::Create<kv::TStylusPickListRecord>(&memory);
    EXPECT_EQ(list->GetFreeFormTextFromItemID("A1"), "");
    list->SetFreeFormTextFromItemID("first\r\nanswer", "A12");
    list->SetFreeFormTextFromItemID("other", "B7");
    EXPECT_EQ(list->GetFreeFormText(), "A12first\\paranswer\r\nB7other\r\n");
    // Setting an answer for an item that already has a line replaces that line in place rather
    // than adding another.
    list->SetFreeFormTextFromItemID("second", "A12");
    EXPECT_EQ(list->GetFreeFormText(), "A12second\r\nB7other\r\n") << "the item's line is replaced in place";
    EXPECT_EQ(list->GetFreeFormTextFromItemID("B7"), "other");
    list->SetFreeFormText("A12one\\partwo\r\nA1short\r\n");
    EXPECT_EQ(list->GetFreeFormTextFromItemID("A12"), "one\r\ntwo");
    // Lookup takes the first line that starts with the id, so "A1" hits the "A12" line and returns
    // the rest of that line. The order of lines therefore matters.
    EXPECT_EQ(list->GetFreeFormTextFromItemID("A1"), "2one\r\ntwo") << "a line of a longer identifier matches first";
    EXPECT_EQ(list->GetFreeFormTextFromItemID("a12"), "") << "identifiers compare case-sensitively";
    EXPECT_EQ(list->GetFreeFormTextFromItemID(""), "");
    // An empty item id is ignored on write and finds nothing on read.
    list->SetFreeFormTextFromItemID("ignored", "");
    EXPECT_EQ(list->GetFreeFormText(), "A12one\\partwo\r\nA1short\r\n");
}

// Any default library left by an earlier test is disposed first, so the "no default yet" case can
// hold in the shared database.
TEST_F(StylusTest, NewGroupsGoToTheDefaultLibraryWhenItExists) {
    if (auto existing = kv::TStylusLibrary::GetDefaultLibrary(&connector())) existing->Dispose();
    auto orphan = kp::Create<kv::TStylusGroup>(&connector());
    orphan->Store();
    EXPECT_EQ(orphan->GetStylusLibrary(), nullptr) << "no default library yet";
    // Both default libraries are created with their fixed ids, so groups stored after this point
    // are filed into them.
    StoredWithId<kv::TStylusLibrary>(kv::kDefaultStylusLibraryId);
    StoredWithId<kv::TStylusPickListLibrary>(kv::kDefaultStylusPickListLibraryId);
    auto group = kp::Create<kv::TStylusGroup>(&connector());
    group->Store();
    ASSERT_NE(group->GetStylusLibrary(), nullptr);
    EXPECT_EQ(group->GetStylusLibrary()->Id(), kv::kDefaultStylusLibraryId);
    auto pickGroup = kp::Create<kv::TStylusPickListGroup>(&connector());
    pickGroup->Store();
    ASSERT_NE(pickGroup->GetStylusPickListLibrary(), nullptr);
    EXPECT_EQ(pickGroup->GetStylusPickListLibrary()->Id(), kv::kDefaultStylusPickListLibraryId);
    // A group given its own library keeps it; the default applies only when none is set.
    auto own = kp::Create<kv::TStylusLibrary>(&connector());
    own->Store();
    auto filed = kp::Create<kv::TStylusGroup>(&connector());
    filed->SetStylusLibrary(own.get());
    filed->Store();
    EXPECT_EQ(filed->GetStylusLibrary(), own.get());
}

TEST_F(StylusTest, DisposingALibraryMovesItsGroupsToTheDefaultAndDropsItsLinks) {
    // The default library must exist so the disposed library's groups have somewhere to move.
    auto defaultLibrary = StoredWithId<kv::TStylusLibrary>(kv::kDefaultStylusLibraryId);
    auto library = kp::Create<kv::TStylusLibrary>(&connector());
    library->Store();
    auto group = kp::Create<kv::TStylusGroup>(&connector());
    group->SetStylusLibrary(library.get());
    group->Store();
    Link("TStylusGroup", group->Id(), "TStylusLibrary", library->Id());
    // A second link names a library other than the one disposed. It must survive.
    Link("TStylusGroup", group->Id(), "TStylusLibrary", "other-library");
    const std::string libraryId = library->Id();
    // Dispose moves the library's groups to the default library and deletes only the link rows
    // that name this library as object2.
    library->Dispose();
    EXPECT_EQ(LibraryOf(group->Id()), kv::kDefaultStylusLibraryId);
    EXPECT_EQ(Links("object2ID", libraryId), 0);
    EXPECT_EQ(Links("object2ID", "other-library"), 1);

    // The default library itself leaves its groups pointing at it.
    defaultLibrary->Dispose();
    EXPECT_EQ(LibraryOf(group->Id()), kv::kDefaultStylusLibraryId);
}

// The same move for pick-list libraries: the group ends up in the default pick-list library, and
// this library's links are removed.
TEST_F(StylusTest, DisposingAPickListLibraryMovesItsGroups) {
    auto library = kp::Create<kv::TStylusPickListLibrary>(&connector());
    library->Store();
    auto group = kp::Create<kv::TStylusPickListGroup>(&connector());
    group->SetStylusPickListLibrary(library.get());
    group->Store();
    Link("TStylusPickListGroup", group->Id(), "TStylusPickListLibrary", library->Id());
    const std::string libraryId = library->Id();
    library->Dispose();
    Settle();
    EXPECT_EQ(db->Select("select StylusPickListLibraryID from StylusPickListGroup where id = ?", {group->Id()})[0][0],
              kv::kDefaultStylusPickListLibraryId);
    EXPECT_EQ(Links("object2ID", libraryId), 0);
}

// The links are set up so each disposal has a neighbour that must stay: phrase has links to both
// group and kept-group, and keptPhrase has one to kept-group.
TEST_F(StylusTest, DisposingGroupsAndRecordsDropsTheirLinksOnly) {
    auto group = kp::Create<kv::TStylusGroup>(&connector());
    group->Store();
    auto pickGroup = kp::Create<kv::TStylusPickListGroup>(&connector());
    pickGroup->Store();
    auto phrase = kp::Create<kv::TStylusRecord>(&connector());
    phrase->Store();
    auto keptPhrase = kp::Create<kv::TStylusRecord>(&connector());
    keptPhrase->Store();
    Link("TStylusRecord", phrase->Id(), "TStylusGroup", group->Id());
    Link("TStylusRecord", keptPhrase->Id(), "TStylusGroup", "kept-group");
    Link("TStylusPickListRecord", "some-list", "TStylusPickListGroup", pickGroup->Id());
    Link("TStylusRecord", phrase->Id(), "TStylusGroup", "kept-group");
    const std::string groupId = group->Id();
    // A group's disposal drops the links where it is object2. The phrase's link to kept-group is
    // left, so the phrase still has 1.
    group->Dispose();
    EXPECT_EQ(Links("object2ID", groupId), 0);
    EXPECT_EQ(Links("object1ID", phrase->Id()), 1);
    const std::string pickGroupId = pickGroup->Id();
    pickGroup->Dispose();
    EXPECT_EQ(Links("object2ID", pickGroupId), 0);
    const std::string phraseId = phrase->Id();
    // A phrase's disposal drops its links as object1. Two links to kept-group existed, and after
    // this only keptPhrase's remains.
    phrase->Dispose();
    EXPECT_EQ(Links("object1ID", phraseId), 0);
    EXPECT_EQ(Links("object1ID", keptPhrase->Id()), 1);
    EXPECT_EQ(Links("object2ID", "kept-group"), 1);
}

// Items belong to the list in two ways: root is the list's root item with child under it, and
// member points at the list directly. Stranger has neither.
TEST_F(StylusTest, DisposingAPickListRemovesItsItemsAndLinks) {
    auto list = kp::Create<kv::TStylusPickListRecord>(&connector());
    list->Store();
    auto root = kp::Create<kv::TStylusPickListItem>(&connector());
    root->Store();
    auto child = kp::Create<kv::TStylusPickListItem>(&connector());
    child->SetParent(root.get());
    child->SetKind(kv::piFreeForm);
    child->Store();
    auto member = kp::Create<kv::TStylusPickListItem>(&connector());
    member->SetStylusPickListRecord(list.get());
    member->Store();
    auto stranger = kp::Create<kv::TStylusPickListItem>(&connector());
    stranger->Store();
    // The root item is set and the list stored again after the items exist, because root had no id
    // until it was stored.
    list->SetRootPickList(root.get());
    list->Store();
    // Setting the kind piFreeForm stores index 2, and the kind reads back from that index.
    EXPECT_EQ(child->GetKindIndex(), 2);
    EXPECT_EQ(child->GetKind(), kv::piFreeForm);
    Link("TStylusPickListRecord", list->Id(), "TStylusPickListGroup", "a-group");
    Link("TStylusPickListRecord", "another-list", "TStylusPickListGroup", "a-group");
    const std::string listId = list->Id();
    // Dispose deletes the root, the item under it and the member, leaves the unrelated item, and
    // drops only this list's own links.
    list->Dispose();
    EXPECT_EQ(CountWhere("select count(*) from styluspicklistitem where id in (?, ?, ?)",
                         {root->Id(), child->Id(), member->Id()}),
              0);
    EXPECT_EQ(CountWhere("select count(*) from styluspicklistitem where id = ?", {stranger->Id()}), 1);
    EXPECT_EQ(Links("object1ID", listId), 0);
    EXPECT_EQ(Links("object1ID", "another-list"), 1);
}

// ---- the schema ------------------------------------------------------------------------------------

class ClinicalSchemaTest : public ModelDatabaseTest {};

// Prescriptions, laboratory records, vital signs, templates and stylus libraries: parent, own
// attributes in declaration order with their kinds, and the table each is stored in (the chart
// sections share the tables of their bases).
TEST_F(ClinicalSchemaTest, EveryClassIsRegisteredWithItsAttributesInOrderAndBuilt) {
    using K = kp::AttributeKind;
    // Each entry names the class, its parent, its own attributes with their kinds and, for
    // chart-section classes, the table they share with their base. An attribute in the wrong place
    // or with the wrong kind fails the comparison.
    const std::vector<TDeclaredClass> classes = {
        {"TScript",
         "TBaseDocument",
         {{"Cost", K::Currency}, {"CustomField1", K::String}, {"CustomField10", K::String},
          {"CustomField2", K::String}, {"CustomField3", K::String}, {"CustomField4", K::String},
          {"CustomField5", K::String}, {"CustomField6", K::String}, {"CustomField7", K::String},
          {"CustomField8", K::String}, {"CustomField9", K::String}, {"Description", K::Memo}, {"Dosage", K::String},
          {"Drug", K::String}, {"ExpDate", K::DateTime}, {"Form", K::String}, {"Frequency", K::String},
          {"Generic", K::Boolean}, {"HHS", K::Boolean}, {"Instruction", K::Memo}, {"IsTemplate", K::Boolean},
          {"Notes", K::Memo}, {"OTC", K::Boolean}, {"Picture", K::Graphic}, {"PictureExt", K::String},
          {"Quantity", K::Float}, {"QuantityPerDos", K::Float}, {"Refills", K::Float}, {"ReplacedBy", K::String},
          {"ScriptPattern", K::Reference}, {"StartDate", K::DateTime}, {"StopDate", K::DateTime},
          {"StopReason", K::String}, {"TFN", K::Boolean}, {"Units", K::String}}},
        {"TScriptPattern",
         "TBaseMVObject",
         {{"Creator", K::Reference}, {"IsDefault", K::Boolean}, {"IsForPrint", K::Boolean}, {"Name", K::String},
          {"Pattern", K::Memo}, {"PrintablePattern", K::Reference}, {"PrintAsTable", K::Boolean}}},
        {"TScriptFieldDescription",
         "TBaseMVObject",
         {{"Caption", K::String}, {"Delimeter", K::String}, {"FieldName", K::String}, {"Pos", K::Integer}}},
        {"TScriptConcept",
         "TBaseMVObject",
         {{"Name", K::String}, {"Scripts", K::References}}},
        {"TDrug",
         "TBaseMVObject",
         {{"Name", K::String}}},
        {"TDrugForm",
         "TBaseMVObject",
         {{"Name", K::String}}},
        {"TDrugUnits",
         "TBaseMVObject",
         {{"Name", K::String}}},
        {"TDrugFrequency",
         "TBaseMVObject",
         {{"Name", K::String}, {"TimesPerDay", K::Float}}},
        {"TPharmacy",
         "TBaseMVObject",
         {{"Address1", K::String}, {"Address2", K::String}, {"Assistant", K::String}, {"City", K::String},
          {"Company", K::String}, {"DateCreated", K::DateTime}, {"EMail", K::String}, {"Fax", K::String},
          {"FName", K::String}, {"HomePhone", K::String}, {"Kind", K::String}, {"LName", K::String},
          {"MI", K::String}, {"MobilePhone", K::String}, {"Phone", K::String}, {"Pos", K::String},
          {"Sex", K::String}, {"Special", K::String}, {"State", K::String}, {"Title", K::String},
          {"WExt", K::String}, {"Zip", K::String}}},
        {"TLaboratory",
         "TBaseMVObject",
         {{"Name", K::String}}},
        {"TLabPanel",
         "TBaseMVObject",
         {{"Code", K::String}, {"Laboratory", K::Reference}, {"Name", K::String}}},
        {"TObservationtOrder",
         "TBaseDocument",
         {{"Collected", K::DateTime}, {"Laboratory", K::Reference}, {"OrderNumber", K::String},
          {"Panels", K::References}, {"Received", K::DateTime}}},
        {"TLabTest",
         "TBaseMVObject",
         {{"Code", K::String}, {"Laboratory", K::Reference}, {"Name", K::String}, {"RefRangeHigh", K::Float},
          {"RefRangeLow", K::Float}, {"Units", K::String}}},
        {"TTestResultHeader",
         "TBaseMVObject",
         {{"LabTest", K::Reference}, {"Pos", K::Integer}, {"Respondent", K::Reference}}},
        {"TTestResult",
         "TBaseMVObject",
         {{"Header", K::Reference}, {"HotCheck", K::Memo}, {"Notes", K::Memo}, {"ResultValue", K::String},
          {"TestPanel", K::Reference}}},
        {"TTestPanel",
         "TBaseMVObject",
         {{"LabPanel", K::Reference}, {"ObservationOrder", K::Reference}}},
        {"TTestTrack",
         "TBaseMVObject",
         {{"Respondent", K::Reference}, {"TargetRangeMax", K::Integer}, {"TargetRangeMin", K::Integer}}},
        {"TTestTrackDay",
         "TBaseMVObject",
         {{"HotCheck", K::Memo}, {"Metering1", K::Integer}, {"Metering2", K::Integer}, {"Metering3", K::Integer},
          {"Metering4", K::Integer}, {"Metering5", K::Integer}, {"Metering6", K::Integer}, {"Metering7", K::Integer},
          {"MeteringTime1", K::DateTime}, {"MeteringTime2", K::DateTime}, {"MeteringTime3", K::DateTime},
          {"MeteringTime4", K::DateTime}, {"MeteringTime5", K::DateTime}, {"MeteringTime6", K::DateTime},
          {"MeteringTime7", K::DateTime}, {"Respondent", K::Reference}, {"TheDate", K::DateTime}}},
        {"TProphilaxisImported",
         "TBaseMVObject",
         {{"DateImport", K::DateTime}, {"FileType", K::Integer}, {"FullDBName", K::Memo}, {"ShortDBName", K::Memo}}},
        {"TVitalSigns",
         "TBaseDocument",
         {{"BMI", K::Float}, {"BSA", K::Float}, {"Diastolic", K::Float}, {"Height", K::Float}, {"MAP", K::Float},
          {"Pulse", K::Float}, {"Respiration", K::Float}, {"SPO2", K::Float}, {"Systolic", K::Float},
          {"Technician", K::String}, {"Temperature", K::Float}, {"VisualAcuity_L", K::String},
          {"VisualAcuity_R", K::String}, {"Weight", K::Float}}},
        {"TTemplate",
         "TBaseMVObject",
         {{"Content", K::Memo}, {"Creator", K::Reference}, {"Description", K::Memo}, {"FavoriteForUsers", K::Memo},
          {"Name", K::String}, {"Pos", K::Integer}, {"PrintFooter", K::Boolean}, {"PrintHeader", K::Boolean},
          {"PrintMastHead", K::Boolean}, {"TemplateId", K::String}}},
        {"TTemplateFields",
         "TBaseMVObject",
         {{"Creator", K::Reference}, {"Description", K::Memo}, {"FieldID", K::String}, {"Group", K::Reference},
          {"Name", K::String}, {"Pos", K::Integer}}},
        {"TTemplateFieldVal",
         "TBaseMVObject",
         {{"DateCreated", K::DateTime}, {"FieldVal", K::Memo}, {"Respondent", K::Reference},
          {"TemplateField", K::Reference}}},
        {"TChronologicalField",
         "TBaseMVObject",
         {{"Creator", K::Reference}, {"Description", K::Memo}, {"FieldID", K::String}, {"FieldType", K::Integer},
          {"Group", K::Reference}, {"Name", K::String}, {"Pos", K::Integer}}},
        {"TChronologicalFieldValue",
         "TBaseMVObject",
         {{"DateCreated", K::DateTime}, {"Field", K::Reference}, {"FieldValue", K::Memo},
          {"Respondent", K::Reference}, {"TheDate", K::DateTime}}},
        {"TChronFieldGroup",
         "TBaseMVObject",
         {{"Creator", K::Reference}, {"Name", K::String}}},
        {"TMacro",
         "TBaseMVObject",
         {{"MacroText", K::Memo}, {"MacroVer", K::Integer}, {"Name", K::String}, {"ShortCut", K::Integer}}},
        {"TReviewOfSystemsField",
         "TChronologicalField",
         {},
         "ChronologicalField"},
        {"TReviewOfSystemsFieldValue",
         "TChronologicalFieldValue",
         {},
         "ChronologicalFieldValue"},
        {"TPhysicalExamsField",
         "TChronologicalField",
         {},
         "ChronologicalField"},
        {"TPhysicalExamsFieldValue",
         "TChronologicalFieldValue",
         {},
         "ChronologicalFieldValue"},
        {"TDiagHistField",
         "TChronologicalField",
         {},
         "ChronologicalField"},
        {"TDiagHistFieldValue",
         "TChronologicalFieldValue",
         {},
         "ChronologicalFieldValue"},
        {"TPatientHistField",
         "TChronologicalField",
         {},
         "ChronologicalField"},
        {"TPatientHistFieldValue",
         "TChronologicalFieldValue",
         {},
         "ChronologicalFieldValue"},
        {"TProceduresHistField",
         "TChronologicalField",
         {},
         "ChronologicalField"},
        {"TProceduresHistFieldValue",
         "TChronologicalFieldValue",
         {},
         "ChronologicalFieldValue"},
        {"TChiefComplainField",
         "TChronologicalField",
         {},
         "ChronologicalField"},
        {"TChiefComplainFieldValue",
         "TChronologicalFieldValue",
         {},
         "ChronologicalFieldValue"},
        {"TPlanField",
         "TChronologicalField",
         {},
         "ChronologicalField"},
        {"TPlanFieldValue",
         "TChronologicalFieldValue",
         {},
         "ChronologicalFieldValue"},
        {"THPIField",
         "TChronologicalField",
         {},
         "ChronologicalField"},
        {"THPIFieldValue",
         "TChronologicalFieldValue",
         {},
         "ChronologicalFieldValue"},
        {"TStylusLibrary",
         "TBaseGroup",
         {}},
        {"TStylusGroup",
         "TBaseGroup",
         {{"StylusLibrary", K::Reference}}},
        {"TStylusPickListLibrary",
         "TBaseGroup",
         {}},
        {"TStylusPickListGroup",
         "TBaseGroup",
         {{"StylusPickListLibrary", K::Reference}}},
        {"TStylusRecord",
         "TBaseMVObject",
         {{"InsertDateTime", K::Boolean}, {"Phrase", K::Memo}, {"PhraseForSort", K::Memo},
          {"ShortPhrase", K::String}, {"ShortText", K::String}, {"Text", K::Memo}, {"UpperNoFormattedText", K::Memo}}},
        {"TStylusPickListRecord",
         "TBaseMVObject",
         {{"Name", K::Memo}, {"RootPickList", K::Reference}, {"ShortName", K::String}, {"UpperName", K::Memo}}},
        {"TStylusPickListItem",
         "TBaseMVObject",
         {{"KindIndex", K::Integer}, {"Name", K::Memo}, {"Parent", K::Reference}, {"Pos", K::Integer},
          {"SortName", K::String}, {"StylusPickListRecord", K::Reference}, {"StylusRecord", K::Reference}}},
    };
    // Compares the declared classes with the registered metadata and checks that the database was
    // built to match.
    ExpectDeclaredAndBuilt(*db, classes);
}

// Statements the model runs straight on the database let the database's own error through, kind
// and text, instead of wrapping it as a script error.
TEST_F(StylusTest, DirectStatementsRaiseTheDatabaseErrorItself) {
    // Each case stores data, then a trigger makes one statement kind on one table fail, and the
    // call must pass the database's exception through as it is.
    struct Case {
        const char* what;
        const char* table;
        // "DELETE" or "UPDATE", placed into the BEFORE trigger's text.
        const char* event;  // the kind of statement the database refuses
        // Stores what the statement will meet; returns the call that runs it.
        std::function<std::function<void()>()> prepare;
    };
    // The lambdas capture the connector pointer, so the objects they create belong to this test's
    // connector.
    kp::Connector* const on = &connector();
    const std::vector<Case> cases = {
        {"a prescription's concept links", "ScriptConcept_Scripts", "DELETE",
         [&] {
             auto script = kp::Create<TScript>(on);
             script->Store();
             auto concept_ = kp::Create<kv::TScriptConcept>(on);
             concept_->AddScripts(script.get());
             concept_->Store();
             // The returned call captures the handle, so the script stays alive until the case
             // runs it.
             return std::function<void()>([script] { script->Dispose(); });
         }},
        {"a template field's values", "templatefieldval", "DELETE",
         [&] {
             auto field = kp::Create<kv::TTemplateFields>(on);
             field->Store();
             auto value = kp::Create<kv::TTemplateFieldVal>(on);
             value->SetTemplateField(field.get());
             value->Store();
             return std::function<void()>([field] { field->Dispose(); });
         }},
        {"a field group's fields", "chronologicalfield", "UPDATE",
         [&] {
             auto group = kp::Create<kv::TChronFieldGroup>(on);
             group->Store();
             auto field = kp::Create<kv::TPhysicalExamsField>(on);
             field->SetGroup(group.get());
             field->Store();
             return std::function<void()>([group] { group->Dispose(); });
         }},
        {"a phrase library's groups", "StylusGroup", "UPDATE",
         [&] {
             auto library = kp::Create<kv::TStylusLibrary>(on);
             library->Store();
             auto group = kp::Create<kv::TStylusGroup>(on);
             group->SetStylusLibrary(library.get());
             group->Store();
             return std::function<void()>([library] { library->Dispose(); });
         }},
        {"a phrase group's links", "O2OLink", "DELETE",
         [&] {
             auto group = kp::Create<kv::TStylusGroup>(on);
             group->Store();
             Link("TStylusRecord", "a-phrase", "TStylusGroup", group->Id());
             return std::function<void()>([group] { group->Dispose(); });
         }},
        {"a pick list's items", "styluspicklistitem", "DELETE",
         [&] {
             auto list = kp::Create<kv::TStylusPickListRecord>(on);
             list->Store();
             auto item = kp::Create<kv::TStylusPickListItem>(on);
             item->SetStylusPickListRecord(list.get());
             item->Store();
             return std::function<void()>([list] { list->Dispose(); });
         }},
        {"an entity's address book", "correspondentinfo", "DELETE",
         [&] {
             auto entity = kp::Create<kv::TCorrespondentEntity>(on);
             // With document links kept, the entity's disposal reaches the address-book delete
             // first, which is the statement refused here.
             entity->SetKeepDocumentLinks(true);
             entity->Store();
             auto entry = kp::Create<kv::TCorrespondentInfo>(on);
             entry->SetEntity(entity.get());
             entry->Store();
             return std::function<void()>([entity] { entity->Dispose(); });
         }},
        {"an entity's document links", "documentcorrespondentlink", "DELETE",
         [&] {
             // The link rows are inserted directly and committed first, so the static delete calls
             // have a row to meet.
             Settle();
             db->Execute("insert into documentcorrespondentlink (Id, documentid, correspondententityid) "
                         "values ('EL1', 'D1', 'E1')");
             return std::function<void()>([on] { kv::TCorrespondentEntity::DeleteAllDocCorrLink("E1", on); });
         }},
        {"a document's correspondent links", "documentcorrespondentlink", "DELETE",
         [&] {
             Settle();
             db->Execute("insert into documentcorrespondentlink (Id, documentid, respondentid) "
                         "values ('DL1', 'D2', 'R2')");
             return std::function<void()>([on] { kv::TBaseDocument::DeleteAllDocCorrLink("D2", "R2", on); });
         }},
        {"a document's index row", "INDEXED_DOCUMENTS", "DELETE",
         [&] {
             Settle();
             db->Execute("insert into INDEXED_DOCUMENTS (ID) values ('D3')");
             return std::function<void()>([on] { kv::TBaseDocument::DeleteFromIndexed("D3", on); });
         }},
    };
    // CREATE OR ALTER makes this safe to repeat on the shared database. The exception's text is
    // what the test looks for in the raised error.
    db->Execute("CREATE OR ALTER EXCEPTION E_DIRECT_REFUSED 'refused by the database'");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::function<void()> call;
        // One trigger name is reused for every case, which is possible only because each case
        // drops the trigger before the next one creates it.
        const std::string trigger = "T_DIRECT_REFUSE";
        try {
            call = c.prepare();
            // The prepared rows are committed before the trigger exists, so the trigger refuses
            // only the statement under test.
            Settle();
            db->Execute("CREATE TRIGGER " + trigger + " FOR " + c.table + " BEFORE " + c.event +
                        " AS BEGIN EXCEPTION E_DIRECT_REFUSED; END");
        } catch (const std::exception& error) {
            ADD_FAILURE() << "setting up: " << error.what();
            // If setup fails there is no trigger to drop, so the case is skipped.
            continue;
        }
        try {
            call();
            ADD_FAILURE() << "the statement went through";
        } catch (const kv::fb::FirebirdError& error) {
            EXPECT_NE(std::string(error.what()).find("refused by the database"), std::string::npos) << error.what();
        } catch (const std::exception& error) {
            // Any other exception type means the error was wrapped; its class name is printed to
            // show which wrapper was used.
            ADD_FAILURE() << kv::ErrorClassName(error) << ": " << error.what();
        }
        while (connector().InTransaction()) connector().RollbackTransaction();
        // The connector's failed transaction is rolled back before the trigger is dropped, so the
        // next case starts with no trigger on any table.
        db->Execute("DROP TRIGGER " + trigger);
    }
}

}  // namespace
}  // namespace kvtest
