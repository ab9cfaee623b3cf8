// Model code may commit or roll back the database transaction itself, beside the connector's
// levels. Whatever ends it, objects' state then follows what the database holds: a rolled-back
// store is written again by the next store, a rolled-back new object is new again, and a
// committed store stays committed whatever the levels still open do.
#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::Create;
using kp::Handle;
using kp::Retrieve;

// Three stored people and a connector left at one open level, as the server options leave it.
struct DirectEnd : ::testing::Test {
    void SetUp() override {
        for (const char* name : {"Ann", "Bob", "Cid"}) {
            people.push_back(Create<TPerson>(&connector()));
            people.back()->SetName(name);
            people.back()->Store();
        }
        connector().StartTransaction();
    }
    kp::RelationalConnector& connector() { return backdoor.Relational(); }
    void EndDirectly(bool commit) {
        kv::fb::Transaction& transaction = connector().GetTransaction();
        if (commit)
            transaction.Commit();
        else
            transaction.Rollback();
        transaction.Start();
    }
    // The name a fresh connection reads (only what is committed).
    std::string CommittedName(const std::string& id) {
        kp::RelationalConnector fresh(connector().GetDatabase());
        auto person = Retrieve<TPerson>(id, &fresh);
        return person ? person->GetName() : "<no row>";
    }

    // The classes are registered before the backdoor builds the schema.
    bool registered = (RegisterTestModel(), true);
    FirebirdBackdoor backdoor;
    std::vector<Handle<TPerson>> people;
};

TEST_F(DirectEnd, ARollbackMarksTheStoresSinceTheLastCommitChangedAgain) {
    people[0]->SetName("Ann 2");
    people[0]->Store();
    auto fresh = Create<TPerson>(&connector());
    fresh->SetName("Dee");
    fresh->Store();
    connector().StartTransaction();  // a nested level, open while the transaction ends
    people[1]->SetName("Bob 2");
    people[1]->Store();
    EndDirectly(false);

    for (TPerson* person : {people[0].get(), people[1].get()}) {
        EXPECT_TRUE(person->IsChanged()) << person->GetName();
        EXPECT_TRUE(person->IsAttributeChanged(TPerson::Attribute_Name)) << person->GetName();
        EXPECT_EQ(person->UpdateCount(), 1) << person->GetName() << ": the row's version again";
    }
    EXPECT_FALSE(fresh->IsPersistent()) << "no row: new again";
    EXPECT_FALSE(people[2]->IsChanged());

    // The next stores write what was lost, with no conflict against their own rows.
    people[1]->Store();
    connector().CommitTransaction();
    people[0]->Store();
    fresh->Store();
    connector().CommitTransaction();
    EXPECT_FALSE(connector().InTransaction());
    EXPECT_EQ(CommittedName(people[0]->Id()), "Ann 2");
    EXPECT_EQ(CommittedName(people[1]->Id()), "Bob 2");
    EXPECT_EQ(CommittedName(fresh->Id()), "Dee");
    EXPECT_EQ(backdoor.Text("Person", people[0]->Id(), "UpdateCount"), "2");
}

TEST_F(DirectEnd, ACommitStaysCommittedWhenTheLevelsAreRolledBack) {
    people[0]->SetName("Ann 2");
    people[0]->Store();
    auto fresh = Create<TPerson>(&connector());
    fresh->SetName("Dee");
    fresh->Store();
    connector().StartTransaction();
    people[1]->SetName("Bob 2");
    people[1]->Store();
    EndDirectly(true);
    // Written after the commit inside the nested level: its rollback undoes this store only.
    people[2]->SetName("Cid 2");
    people[2]->Store();
    connector().RollbackTransaction();
    connector().RollbackTransaction();
    EXPECT_FALSE(connector().InTransaction());

    EXPECT_TRUE(fresh->IsPersistent());
    for (TPerson* person : {people[0].get(), people[1].get(), fresh.get()}) {
        EXPECT_FALSE(person->IsChanged()) << person->GetName();
        EXPECT_EQ(std::to_string(person->UpdateCount()), backdoor.Text("Person", person->Id(), "UpdateCount"))
            << person->GetName();
    }
    EXPECT_TRUE(people[2]->IsAttributeChanged(TPerson::Attribute_Name)) << "rolled back after the commit";
    EXPECT_EQ(CommittedName(people[0]->Id()), "Ann 2");
    EXPECT_EQ(CommittedName(people[1]->Id()), "Bob 2");
    EXPECT_EQ(CommittedName(fresh->Id()), "Dee");
    EXPECT_EQ(CommittedName(people[2]->Id()), "Cid");

    // Their next edits store against their own rows, without a conflict.
    for (TPerson* person : {people[0].get(), people[1].get(), people[2].get(), fresh.get()}) {
        person->SetAge(40);
        EXPECT_NO_THROW(person->Store()) << person->GetName();
    }
    EXPECT_EQ(CommittedName(people[2]->Id()), "Cid 2");
}

// A script's COMMIT ends the transaction the same way (a retaining commit).
TEST_F(DirectEnd, ARetainingCommitCountsAsACommit) {
    people[0]->SetName("Ann 2");
    people[0]->Store();
    connector().GetTransaction().CommitRetaining();
    connector().RollbackTransaction();
    EXPECT_FALSE(people[0]->IsChanged());
    EXPECT_EQ(CommittedName(people[0]->Id()), "Ann 2");
    people[0]->SetAge(3);
    EXPECT_NO_THROW(people[0]->Store());
}

}  // namespace
}  // namespace kvtest
