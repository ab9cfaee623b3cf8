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
        // The Firebird backdoor removes link rows with SQL. Any other backdoor is taken to be the
        // memory one; if it is not, the dynamic_cast to a reference throws std::bad_cast.
        if (auto* firebird = dynamic_cast<FirebirdBackdoor*>(backdoor.get())) {
            firebird->Change("DELETE FROM Person_Friends WHERE ParentId = ?", {id});
            firebird->Change("DELETE FROM Person_Phones WHERE ParentId = ?", {id});
        } else {
            auto& links = dynamic_cast<MemoryBackdoor&>(*backdoor).Data().links;
            for (const char* table : {"Person_Friends", "Person_Phones"})
                std::erase_if(links[table], [&](const auto& row) { return row.parentId == id; });
        }
        // Link rows go first, then the Person row, then the listed Phone rows. A part whose Id is
        // not in partIds keeps its Phone row.
        backdoor->DeleteRow("Person", id);
        for (const std::string& part : partIds) backdoor->DeleteRow("Phone", part);
    }
    // Counts the rows of table whose parentId matches. Each comparison adds 0 or 1.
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
    // The object still holds an older version than the row. Ignore writes the row at the stored 4
    // plus one, not at the object's own count plus one.
    person->Store(ConflictAction::Ignore);
    EXPECT_EQ(backdoor->Text("Person", person->Id(), "UpdateCount"), "5") << "never back to a version it had";
    EXPECT_EQ(person->UpdateCount(), 5);
    EXPECT_EQ(backdoor->Text("Person", person->Id(), "Name"), "Mine");

    // A new object meeting the stored row moves it on as well.
    auto twin = Create<TPerson>(&connector());
    twin->SetId(person->Id());
    twin->SetName("Twin");
    // person is released before twin stores. twin meets only the stored row at version 5, so the
    // row and twin both move on to 6.
    person.Reset();
    twin->Store(ConflictAction::Ignore);
    EXPECT_EQ(backdoor->Text("Person", twin->Id(), "UpdateCount"), "6");
    EXPECT_EQ(twin->UpdateCount(), 6);
    EXPECT_EQ(backdoor->Text("Person", twin->Id(), "Name"), "Twin");
}

// Ignore on a row deleted elsewhere must rewrite everything: all attributes, the friend link, both
// phone links and both Phone rows, not only the changed Age.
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
    // From here the Person row, its three link rows and both Phone rows are gone from the store.
    DisposeBehindTheBack(person->Id(), phoneIds);
    person->SetAge(30);
    person->Store(ConflictAction::Ignore);
    EXPECT_EQ(backdoor->Text("Person", person->Id(), "Name"), "Ann");
    EXPECT_EQ(LinkCount("Person_Friends", person->Id()), 1);
    EXPECT_EQ(LinkCount("Person_Phones", person->Id()), 2);
    for (const std::string& id : phoneIds) EXPECT_TRUE(backdoor->HasRow("Phone", id)) << id;
    // IsChanged being false shows that the rewrite counted as a complete store.
    EXPECT_FALSE(person->IsChanged());
}

// ---- identity ---------------------------------------------------------------------------------

TEST_P(StoreRules, AReferenceFollowsTheIdOfItsObject) {
    auto company = Create<TCompany>(&connector());
    company->Store();
    auto person = Create<TPerson>(&connector());
    person->SetName("Ann");
    person->SetEmployer(company.get());
    person->Store();
    // The company is stored under its new Id. Storing person again makes its EmployerId column
    // take that Id from the referenced object.
    company->SetId("MOVED");
    company->Store();
    person->Store();
    EXPECT_EQ(backdoor->Text("Person", person->Id(), "EmployerId"), "MOVED");
    const std::string id = person->Id();
    // Releasing both objects makes the retrieve read EmployerId from the store and resolve the
    // reference there.
    person.Reset();
    company.Reset();
    auto again = Retrieve<TPerson>(id, &connector());
    ASSERT_NE(again->GetEmployer(), nullptr) << "read again, the reference finds its object";
    EXPECT_EQ(again->GetEmployer()->Id(), "MOVED");
}

TEST_P(StoreRules, AnIdAnotherStoredObjectHasIsAConflict) {
    auto first = Create<TEmployee>(&connector());
    first->SetName("First");
    first->Store();
    auto second = Create<TEmployee>(&connector());
    second->SetName("Second");
    second->Store();
    const std::string firstId = first->Id();
    // second is already stored under its own Id. Moving it onto first's Id must be refused.
    second->SetId(firstId);
    try {
        second->Store();
        FAIL() << "stored onto another object's Id";
    } catch (const ConflictError& error) {
        EXPECT_NE(std::string(error.what()).find("another stored object of its class has it"), std::string::npos)
            << error.what();
    }
    // TEmployee has both a Person and an Employee table. After the failed store each table still
    // has two rows, first's Name is unchanged, and no transaction is left open.
    EXPECT_EQ(backdoor->RowCount("Person"), 2);
    EXPECT_EQ(backdoor->RowCount("Employee"), 2);
    EXPECT_EQ(backdoor->Text("Person", firstId, "Name"), "First");
    EXPECT_FALSE(connector().InTransaction());
}

// ---- the rest -----------------------------------------------------------------------------------

TEST_P(StoreRules, APartWhoseRemovalWasRolledBackIsRemovedByTheNextStore) {
    auto person = Create<TPerson>(&connector());
    person->SetName("Ann");
    for (const char* number : {"1", "2"}) {
        auto phone = Create<TPhone>(&connector());
        phone->SetNumber(number);
        person->AddPhones(phone.get());
    }
    person->Store();
    // The deletion of phone 0 is stored inside a transaction and then rolled back. The Phone row
    // comes back, but the object has already dropped that phone from its list.
    person->DeletePhones(0);
    connector().StartTransaction();
    person->Store();
    connector().RollbackTransaction();
    EXPECT_EQ(backdoor->RowCount("Phone"), 2) << "rolled back";
    // The next store still has to remove that Phone row and its link, leaving one of each.
    person->Store();
    EXPECT_EQ(backdoor->RowCount("Phone"), 1) << "no orphan part row";
    EXPECT_EQ(LinkCount("Person_Phones", person->Id()), 1);
}

TEST_P(StoreRules, AChangeFromAPartsEventDuringTheOwnersStoreIsWrittenNextTime) {
    auto club = Create<TClub>(&connector());
    club->SetName("Chess");
    auto note = Create<THooked>(&connector());
    club->AddNotes(note.get());
    club->Store();
    note->SetCode("x");
    // The part's hook runs inside the club's store and renames the club. The rename must survive
    // as a change for the next store to write.
    note->beforeStore = [&] { club->SetName("Renamed by its part"); };
    club->Store();
    EXPECT_TRUE(club->IsAttributeChanged(TClub::Attribute_Name)) << "not written yet, still to write";
    note->beforeStore = nullptr;
    club->Store();
    EXPECT_EQ(backdoor->Text("Club", club->Id(), "Name"), "Renamed by its part");
}

TEST_P(StoreRules, AnUpdateOfALaterTableWhoseRowIsGoneIsAConflict) {
    auto employee = Create<TEmployee>(&connector());
    employee->SetName("Erin");
    employee->Store();
    // Only the Employee row is removed and the Person row stays. The update of Title finds no row
    // in the later table, so it must raise ConflictError rather than insert a row.
    backdoor->DeleteRow("Employee", employee->Id());
    employee->SetTitle("Boss");
    EXPECT_THROW(employee->Store(), ConflictError);
    EXPECT_FALSE(backdoor->HasRow("Employee", employee->Id())) << "not made anew";
}

TEST_P(StoreRules, PartsEventsMayChangeTheListWhileItIsStored) {
    auto club = Create<TClub>(&connector());
    auto note = Create<THooked>(&connector());
    club->AddNotes(note.get());
    bool added = false;
    note->beforeStore = [&] {
        // std::exchange lets the hook act only the first time. It adds 8 notes, removes the first
        // one (note itself) and appends note again, giving 1 + 8 - 1 + 1 = 9.
        if (std::exchange(added, true)) return;
        for (int i = 0; i < 8; ++i) club->AddNotes(Create<THooked>(&connector()).get());
        club->DeleteNotes(0);
        club->AddNotes(note.get());
    };
    club->Store();
    // All 9 notes get a Hooked row and a link row, even though the list changed while it was being
    // stored.
    EXPECT_EQ(club->NotesCount(), 9);
    EXPECT_EQ(backdoor->RowCount("Hooked"), 9);
    EXPECT_EQ(LinkCount("Club_Notes", club->Id()), 9);
}

// Each test runs once against Firebird and once against Memory. StoreName names the instances.
INSTANTIATE_TEST_SUITE_P(Connectors, StoreRules, ::testing::Values(StoreKind::Firebird, StoreKind::Memory), StoreName);

}  // namespace
}  // namespace kvtest
