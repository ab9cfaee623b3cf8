// Rules of a store on both connectors: what Ignore does to a row's version and to a row gone,
// references following the Id of their object, Ids that are taken, and the order of events
// within one store.
#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::ConflictAction;
using kp::ConflictError;
using kp::Create;
using kp::Handle;
using kp::Retrieve;

class StoreRules : public BothConnectors {
protected:
    // Another program disposes a person: its rows and its link rows go.
    void DisposeBehindTheBack(const std::string& id, const std::vector<std::string>& partIds) {
        if (auto* firebird = dynamic_cast<FirebirdBackdoor*>(backdoor.get())) {
            firebird->Change("DELETE FROM Person_Friends WHERE ParentId = ?", {id});
            firebird->Change("DELETE FROM Person_Phones WHERE ParentId = ?", {id});
        } else {
            auto& links = dynamic_cast<MemoryBackdoor&>(*backdoor).Data().links;
            for (const char* table : {"Person_Friends", "Person_Phones"})
                std::erase_if(links[table], [&](const auto& row) { return row.parentId == id; });
        }
        backdoor->DeleteRow("Person", id);
        for (const std::string& part : partIds) backdoor->DeleteRow("Phone", part);
    }
    int LinkCount(const std::string& table, const std::string& parentId) {
        int count = 0;
        for (const LinkRowView& row : backdoor->Links(table)) count += row.parentId == parentId;
        return count;
    }
};

// ---- ConflictAction::Ignore -------------------------------------------------------------------

TEST_P(StoreRules, IgnoreMovesTheVersionOnFromTheRowsOwn) {
    auto person = Create<TPerson>(&connector());
    person->SetName("Ann");
    person->Store();
    for (int i = 0; i < 3; ++i) backdoor->BumpUpdateCount("Person", person->Id());  // another writer: 4
    person->SetName("Mine");
    person->Store(ConflictAction::Ignore);
    EXPECT_EQ(backdoor->Text("Person", person->Id(), "UpdateCount"), "5") << "never back to a version it had";
    EXPECT_EQ(person->UpdateCount(), 5);
    EXPECT_EQ(backdoor->Text("Person", person->Id(), "Name"), "Mine");

    // A new object meeting the stored row moves it on as well.
    auto twin = Create<TPerson>(&connector());
    twin->SetId(person->Id());
    twin->SetName("Twin");
    person.Reset();
    twin->Store(ConflictAction::Ignore);
    EXPECT_EQ(backdoor->Text("Person", twin->Id(), "UpdateCount"), "6");
    EXPECT_EQ(twin->UpdateCount(), 6);
    EXPECT_EQ(backdoor->Text("Person", twin->Id(), "Name"), "Twin");
}

TEST_P(StoreRules, ARowThatIgnoreBringsBackIsWrittenWhole) {
    auto friendOf = Create<TPerson>(&connector());
    friendOf->SetName("Bob");
    friendOf->Store();
    auto person = Create<TPerson>(&connector());
    person->SetName("Ann");
    person->AddFriends(friendOf.get());
    std::vector<std::string> phoneIds;
    for (const char* number : {"1", "2"}) {
        auto phone = Create<TPhone>(&connector());
        phone->SetNumber(number);
        person->AddPhones(phone.get());
        phoneIds.push_back(phone->Id());
    }
    person->Store();
    DisposeBehindTheBack(person->Id(), phoneIds);
    person->SetAge(30);
    person->Store(ConflictAction::Ignore);
    EXPECT_EQ(backdoor->Text("Person", person->Id(), "Name"), "Ann");
    EXPECT_EQ(LinkCount("Person_Friends", person->Id()), 1);
    EXPECT_EQ(LinkCount("Person_Phones", person->Id()), 2);
    for (const std::string& id : phoneIds) EXPECT_TRUE(backdoor->HasRow("Phone", id)) << id;
    EXPECT_FALSE(person->IsChanged());
}

INSTANTIATE_TEST_SUITE_P(Connectors, StoreRules, ::testing::Values(StoreKind::Firebird, StoreKind::Memory), StoreName);

}  // namespace
}  // namespace kvtest
