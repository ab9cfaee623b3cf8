/*
 * Tests for deleting insurance links, for disposing insurances, and for the patient-matching
 * records. InsuranceTest runs against a Firebird database. It seeds link rows with its own
 * committed SQL, calls the model, and then reads back committed rows sorted by Id, so each result
 * compares as an exact row list. MatchTest checks only the resolution rule, using objects held on
 * an in-memory connector.
 */
#include "Core/Model/People/Insurance.h"

#include <gtest/gtest.h>

#include "tests/Core/Model/ModelChecks.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

using kv::TInsuranceRespondentLink;
using Rows = std::vector<std::vector<std::string>>;

class InsuranceTest : public ModelDatabaseTest {
protected:
    // Links "R<n>-I<m>" between patients R1, R2 and insurances I1, I2, as stored rows.
    void AddLinks(std::initializer_list<std::pair<const char*, const char*>> pairs) {
        // Each pair becomes one row whose Id joins both sides, so R1 with I2 gives "R1-I2".
        // Execute commits every insert in its own transaction.
        for (auto [respondent, insurance] : pairs)
            db->Execute("INSERT INTO InsuranceRespondentLink (Class, Id, UpdateCount, RespondentClass, RespondentId, "
                        "InsuranceClass, InsuranceId) VALUES ('TInsuranceRespondentLink', ?, 1, 'TRespondent', ?, "
                        "'TInsurance', ?)",
                        {std::string(respondent) + "-" + insurance, respondent, insurance});
    }
    // The rows are sorted by Id, so they compare directly with the sorted lists in the test cases.
    Rows Links() { return db->Select("SELECT Id FROM InsuranceRespondentLink ORDER BY Id"); }
};

TEST_F(InsuranceTest, DeleteLinkRemovesThePatientsTheInsurancesOrThePairsLinks) {
    struct Case {
        const char *respondent, *insurance;
        Rows left;
    };
    // An empty side matches on the other side alone. When both sides are empty, or the patient is
    // unknown (R3), every row stays.
    const Case cases[] = {
        {"R1", "", {{"R2-I1"}, {"R2-I2"}}},
        {"", "I1", {{"R1-I2"}, {"R2-I2"}}},
        {"R1", "I2", {{"R1-I1"}, {"R2-I1"}, {"R2-I2"}}},
        {"", "", {{"R1-I1"}, {"R1-I2"}, {"R2-I1"}, {"R2-I2"}}},
        {"R3", "", {{"R1-I1"}, {"R1-I2"}, {"R2-I1"}, {"R2-I2"}}},
    };
    for (const Case& c : cases) {
        // The table is cleared and refilled with the same four links, so each case starts from the
        // same rows.
        db->Execute("DELETE FROM InsuranceRespondentLink");
        AddLinks({{"R1", "I1"}, {"R1", "I2"}, {"R2", "I1"}, {"R2", "I2"}});
        if (connector().InTransaction()) connector().CommitTransaction();
        TInsuranceRespondentLink::DeleteLink(c.respondent, c.insurance, &connector());
        EXPECT_EQ(Links(), c.left) << c.respondent << "/" << c.insurance << " (committed)";
        EXPECT_EQ(connector().TransactionLevel(), 0) << "called outside a transaction, it leaves none open";
    }
}

TEST_F(InsuranceTest, DeleteLinkBindsItsIdentifiers) {
    AddLinks({{"R1", "I1"}});
    // These identifiers contain quote characters and must be bound as values, not spliced into the
    // SQL. They then match no row, so R1-I1 survives both calls.
    TInsuranceRespondentLink::DeleteLink("R1\" or \"\"=\"", "", &connector());
    TInsuranceRespondentLink::DeleteLink("", "' or 1=1 --", &connector());
    EXPECT_EQ(Links(), (Rows{{"R1-I1"}}));
}

TEST_F(InsuranceTest, DeleteLinkFailsWithTheScriptRunnersMessage) {
    // With the table gone, the delete script is bound to fail.
    db->Execute("DROP TABLE InsuranceRespondentLink");
    try {
        TInsuranceRespondentLink::DeleteLink("", "I1", &connector());
        FAIL() << "no error";
    } catch (const kv::EScriptError& error) {
        const std::string message = error.what();
        // rfind with a start of 0 tests for a prefix: the message must begin with this text.
        EXPECT_EQ(message.rfind("TBaseMVObject.ExecuteIBScript script exection error:\r\n", 0), 0u) << message;
        // The message ends with the script's first line, which shows the insurance filter as the
        // bound parameter :InsuranceId.
        const std::string tail = "\r\nFirst script line:\r\ndelete from InsuranceRespondentLink where 1=1 and insuranceid = :InsuranceId";
        ASSERT_GE(message.size(), tail.size());
        EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    }
}

TEST_F(InsuranceTest, DisposingAnInsuranceRemovesEveryLinkToIt) {
    auto insurance = kp::Create<kv::TInsurance>();
    insurance->SetCompany("Mutual");
    insurance->SetEffectiveDate(45000.0);
    insurance->Store();
    auto other = kp::Create<kv::TInsurance>();
    other->Store();
    for (const char* patient : {"P1", "P2", "P3"}) {
        for (kv::TInsurance* policy : {insurance.get(), other.get()}) {
            auto link = kp::Create<TInsuranceRespondentLink>();
            // The respondent side is assigned from a stored class name and Id, so no patient
            // object has to exist.
            link->ReferenceOf(TInsuranceRespondentLink::Attribute_Respondent).AssignStored("TRespondent", patient);
            link->SetInsurance(policy);
            link->Store();
        }
    }
    // Disposing removes this insurance's row and its three links. The other insurance keeps its
    // row and its three links.
    insurance->Dispose();
    EXPECT_EQ(db->Select("SELECT DISTINCT InsuranceId FROM InsuranceRespondentLink"), (Rows{{other->Id()}}));
    EXPECT_EQ(db->Count("InsuranceRespondentLink"), 3);
    EXPECT_EQ(db->Select("SELECT Id FROM Insurance"), (Rows{{other->Id()}}));

    // This insurance copies the surviving Id but lives only on the memory connector. Its Dispose
    // must send nothing to the database, which the unchanged count shows.
    kp::MemoryConnector memory;
    auto elsewhere = kp::Create<kv::TInsurance>(&memory);
    elsewhere->SetId(other->Id());
    elsewhere->Store();
    EXPECT_NO_THROW(elsewhere->Dispose());
    EXPECT_EQ(db->Count("InsuranceRespondentLink"), 3) << "no statement on another connector";
}

TEST_F(InsuranceTest, MatchingRecordsStoreTheirValues) {
    auto ours = kp::Create<kv::TRespondent>();
    ours->Store();
    auto foreign = kp::Create<kv::TForeignRespondent>();
    foreign->SetIsHiddenInternalRespondent(true);
    foreign->Store();
    auto match = kp::Create<kv::TRespondentsMatch>();
    match->SetOurRespondent(ours.get());
    match->SetForeignRespondent(foreign.get());
    match->SetCorrespondentName("North");
    match->SetDocumentList("D1\r\nD2");
    match->Store();
    auto duplicate = kp::Create<kv::TDuplicateRespondent>();
    duplicate->SetPoints(87.5);
    duplicate->SetRespondentID(ours->Id());
    duplicate->Store();
    const std::string matchId = match->Id(), foreignId = foreign->Id(), duplicateId = duplicate->Id();
    // The local objects are released first, so the load below reads the stored rows through a
    // separate connector.
    match.Reset();
    foreign.Reset();
    duplicate.Reset();

    kp::RelationalConnector other(db->Database());
    auto loaded = kp::Retrieve<kv::TRespondentsMatch>(matchId, &other);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetDocumentList(), "D1\r\nD2");
    // This holds because both sides are set and the foreign side is a TForeignRespondent, as
    // MatchTest spells out.
    EXPECT_TRUE(loaded->IsFinallyResolved());
    ASSERT_TRUE(loaded->GetForeignRespondent());
    EXPECT_EQ(loaded->GetForeignRespondent()->Id(), foreignId);
    EXPECT_DOUBLE_EQ(kp::Retrieve<kv::TDuplicateRespondent>(duplicateId, &other)->GetPoints(), 87.5);
}

TEST_F(InsuranceTest, EveryAttributeOfTheMatchingRecordsReadsBack) {
    auto ours = kp::Create<kv::TRespondent>();
    ours->Store();
    auto foreign = kp::Create<kv::TForeignRespondent>();
    foreign->Store();
    auto correspondent = kp::Create<kv::TCorrespondentEntity>();
    correspondent->Store();
    // Each row stores a record with all its own attributes filled. Only TRespondentsMatch gets
    // objects for its reference attributes; the other two rows list none.
    ExpectOwnAttributesReadBack(*db, connector(),
                                {
                                    {&kv::TForeignRespondent::StaticMetadata()},
                                    {&kv::TRespondentsMatch::StaticMetadata(),
                                     {{"Correspondent", correspondent.get()},
                                      {"ForeignRespondent", foreign.get()},
                                      {"OurRespondent", ours.get()}}},
                                    {&kv::TDuplicateRespondent::StaticMetadata()},
                                });
}

class MatchTest : public ModelTest {
protected:
    // Every object in a test shares this connector, so no database is involved.
    kp::MemoryConnector memory;
};

TEST_F(MatchTest, FinallyResolvedNeedsBothSidesAndAReceivedPatient) {
    auto ours = kp::Create<kv::TRespondent>(&memory);
    auto received = kp::Create<kv::TForeignRespondent>(&memory);
    auto plain = kp::Create<kv::TRespondent>(&memory);
    struct Case {
        const char* what;
        kv::TRespondent *our, *foreign;
        bool resolved;
    };
    // A match is resolved only when both sides are set and the foreign side is a
    // TForeignRespondent. A plain TRespondent on that side does not count.
    const Case cases[] = {
        {"nothing", nullptr, nullptr, false},
        {"only ours", ours.get(), nullptr, false},
        {"only the received one", nullptr, received.get(), false},
        {"both", ours.get(), received.get(), true},
        {"a plain patient as the foreign side", ours.get(), plain.get(), false},
    };
    for (const Case& c : cases) {
        auto match = kp::Create<kv::TRespondentsMatch>(&memory);
        match->SetOurRespondent(c.our);
        match->SetForeignRespondent(c.foreign);
        EXPECT_EQ(match->IsFinallyResolved(), c.resolved) << c.what;
    }
}

}  // namespace
}  // namespace kvtest
