// What a host meets when storage or another program says no. A refused commit ends its level and
// leaves the objects as storage holds them; a row another program's open transaction holds is a
// ConflictError, whatever statement meets it; a query text longer than its column finds nothing
// (a LIKE pattern what it matches).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Persistence/ReferenceCheck.h"
#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

// The committed value of a column, read in a transaction of its own ("<no row>" without a row).
std::string Committed(kv::fb::Database& database, const std::string& sql, const std::string& id) {
    kv::fb::Transaction other(database);
    other.Start();
    std::string value = "<no row>";
    {
        kv::fb::Statement statement(database, other);
        statement.Prepare(sql);
        statement.SetString(0, id);
        statement.Execute();
        if (statement.Fetch()) value = statement.GetString(0);
    }
    other.Commit();
    return value;
}

class FirebirdOnly : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestModel();
        backdoor = std::make_unique<FirebirdBackdoor>();
    }
    void TearDown() override { backdoor.reset(); }
    kp::RelationalConnector& connector() { return backdoor->Relational(); }
    kv::fb::Database& database() { return connector().GetDatabase(); }
    std::string CommittedName(const std::string& id) {
        return Committed(database(), "SELECT Name FROM Person WHERE Id = ?", id);
    }

    std::unique_ptr<FirebirdBackdoor> backdoor;
};

// ---- a refused commit ----------------------------------------------------------------------

// A commit trigger stands in for a full disk or a lost server: it refuses every commit of a
// transaction that holds a person named "refused".
class RefusedCommitTest : public FirebirdOnly {
protected:
    void SetUp() override {
        FirebirdOnly::SetUp();
        backdoor->Change("CREATE EXCEPTION E_COMMIT_REFUSED 'commit refused'", {});
        backdoor->Change(
            "CREATE TRIGGER T_COMMIT_REFUSED ON TRANSACTION COMMIT AS BEGIN "
            "IF (EXISTS (SELECT 1 FROM Person WHERE Name = 'refused')) THEN EXCEPTION E_COMMIT_REFUSED; END",
            {});
    }
};

TEST_F(RefusedCommitTest, ARefusedStoreEndsItsLevelAndTheNextStoreCommits) {
    auto person = kp::Create<TPerson>(&connector());
    person->SetName("refused");
    try {
        person->Store();
        ADD_FAILURE() << "the store went through";
    } catch (const kv::fb::FirebirdError& error) {
        EXPECT_NE(std::string(error.what()).find("commit refused"), std::string::npos) << error.what();
    }
    EXPECT_EQ(connector().TransactionLevel(), 0) << "the level ended with the refused commit";
    EXPECT_FALSE(person->IsPersistent()) << "nothing was stored";
    EXPECT_EQ(CommittedName(person->Id()), "<no row>");

    person->SetName("accepted");
    person->Store();
    EXPECT_TRUE(person->IsPersistent());
    EXPECT_EQ(connector().TransactionLevel(), 0);
    EXPECT_EQ(CommittedName(person->Id()), "accepted") << "the next store commits";
}

// The host's own transaction: several stores, objects retrieved by a connection of their own
// (lists not read yet), the commit refused at the end.
TEST_F(RefusedCommitTest, ARefusedHostCommitGivesEveryObjectItsStateBack) {
    auto stored = kp::Create<TPerson>(&connector());
    stored->SetName("Ann");
    stored->Store();
    kp::RelationalConnector desk(database());
    auto ann = kp::Retrieve<TPerson>(stored->Id(), &desk);
    ASSERT_TRUE(ann);
    const std::int32_t count = ann->UpdateCount();

    desk.StartTransaction();
    ann->SetName("Ann Lee");
    ann->Store();
    auto newcomer = kp::Create<TPerson>(&desk);
    newcomer->SetName("refused");
    newcomer->Store();
    EXPECT_THROW(desk.CommitTransaction(), kv::fb::FirebirdError);

    EXPECT_EQ(desk.TransactionLevel(), 0) << "the level ended with the refused commit";
    EXPECT_FALSE(newcomer->IsPersistent());
    EXPECT_TRUE(ann->IsPersistent());
    EXPECT_EQ(ann->UpdateCount(), count) << "the row version storage holds";
    EXPECT_TRUE(ann->IsChanged()) << "the name was not stored: the next store writes it";
    EXPECT_EQ(CommittedName(ann->Id()), "Ann");

    newcomer->SetName("Bo");
    ann->Store();
    newcomer->Store();
    EXPECT_EQ(CommittedName(ann->Id()), "Ann Lee");
    EXPECT_EQ(CommittedName(newcomer->Id()), "Bo");
    EXPECT_EQ(desk.TransactionLevel(), 0);
}

// ---- rows held by another program ------------------------------------------------------------

// Another program has disposed the person (its link rows and its row) and not committed yet.
// Whichever way this program stores or disposes it, on an object it holds or retrieved afresh,
// the answer is the documented conflict, and the level is as before.
TEST_F(FirebirdOnly, ARowHeldByAnotherProgramsOpenDisposeIsAConflict) {
    struct Case {
        const char* what;
        bool fresh;
        std::function<void(TPerson&)> run;
    };
    const Case cases[] = {
        {"Dispose(Fail)", false, [](TPerson& p) { p.Dispose(kp::ConflictAction::Fail); }},
        {"Dispose(Ignore)", false, [](TPerson& p) { p.Dispose(kp::ConflictAction::Ignore); }},
        {"Dispose(Fail), retrieved afresh", true, [](TPerson& p) { p.Dispose(kp::ConflictAction::Fail); }},
        {"Dispose(Ignore), retrieved afresh", true, [](TPerson& p) { p.Dispose(kp::ConflictAction::Ignore); }},
        {"Store(Ignore)", false, [](TPerson& p) {
             p.SetName("changed");
             p.Store(kp::ConflictAction::Ignore);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto friendOf = kp::Create<TPerson>(&connector());
        friendOf->SetName("friend");
        auto person = kp::Create<TPerson>(&connector());
        person->SetName("held");
        person->AddFriends(friendOf.get());
        auto phone = kp::Create<TPhone>(&connector());
        phone->SetNumber("555");
        person->AddPhones(phone.get());
        friendOf->Store();
        person->Store();

        kp::RelationalConnector other(database());
        auto theirs = kp::Retrieve<TPerson>(person->Id(), &other);
        ASSERT_TRUE(theirs);
        other.StartTransaction();
        theirs->Dispose();

        kp::RelationalConnector desk(database());
        kp::Handle<TPerson> mine = c.fresh ? kp::Retrieve<TPerson>(person->Id(), &desk) : person;
        ASSERT_TRUE(mine);
        kp::Connector& mineConnector = mine->GetConnector();
        mineConnector.StartTransaction();
        EXPECT_THROW(c.run(*mine), kp::ConflictError);
        EXPECT_EQ(mineConnector.TransactionLevel(), 1) << "the host's level as before";
        mineConnector.RollbackTransaction();
        other.RollbackTransaction();
        EXPECT_EQ(CommittedName(person->Id()), "held") << "nothing changed";
    }
}

// ---- the reference check while others write -------------------------------------------------

// The check reads the database as it was when it began: link rows another program commits while
// it walks (here: rows naming objects that are not stored) never show in it.
TEST_F(FirebirdOnly, TheReferenceCheckReadsOneSnapshot) {
    const kp::ReferenceCheck check({&TPerson::StaticMetadata()});
    ASSERT_GE(check.Places().size(), 3u);
    bool planted = false;
    const auto plantAfterTheFirstPlace = [&](std::size_t, std::size_t, const kp::ReferencePlace&) {
        if (std::exchange(planted, true)) return;
        backdoor->Change("INSERT INTO Person_Friends (Id, ParentClass, ParentId, ChildClass, ChildId, SequenceNo) "
                         "VALUES ('LX', 'TPerson', 'GONE-1', 'TPerson', 'GONE-2', 1)",
                         {});
        backdoor->Change("INSERT INTO Person_Phones (Id, ParentClass, ParentId, ChildClass, ChildId, SequenceNo) "
                         "VALUES ('LY', 'TPerson', 'GONE-1', 'TPhone', 'GONE-3', 1)",
                         {});
    };
    EXPECT_TRUE(check.Run(database(), plantAfterTheFirstPlace).empty());
    EXPECT_TRUE(planted);
    EXPECT_EQ(check.Run(database()).size(), 4u) << "a check begun afterwards finds every end of both rows";
}

// ---- texts longer than their column -----------------------------------------------------------

TEST_P(BothConnectors, AQueryTextLongerThanItsColumnFindsWhatItMatches) {
    const std::string full(100, 'A');  // Name holds 100 characters
    for (const std::string& name : {full, std::string("Ann")}) {
        auto person = kp::Create<TPerson>(&connector());
        person->SetName(name);
        person->Store();
    }
    const struct {
        const char* condition;
        std::string value;
        std::vector<std::string> found;
    } cases[] = {
        {"Name = :V", full + "A", {}},
        {"Name = :V", std::string(300, 'x'), {}},
        {"Name starting with :V", full + "A", {}},
        {"Name like :V", full + "A", {}},
        {"Name like :V", full + "%", {full}},
        {"Name like :V", "A" + std::string(150, '%'), {full, "Ann"}},
        {"Name like :V", std::string(150, '%') + "B", {}},  // a pasted run of '%' answers at once
        {"Name <> :V", full + "A", {full, "Ann"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + " with " + std::to_string(c.value.size()) + " characters");
        kp::Query query(std::string("select * from TPerson where ") + c.condition + " order by Name", &connector());
        query.SetParam("V", c.value);
        std::vector<std::string> names;
        ASSERT_NO_THROW({
            for (auto& person : query.OpenAs<TPerson>()) names.push_back(person->GetName());
        });
        EXPECT_EQ(names, c.found);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, BothConnectors, ::testing::Values(StoreKind::Firebird, StoreKind::Memory), StoreName);

}  // namespace
}  // namespace kvtest
