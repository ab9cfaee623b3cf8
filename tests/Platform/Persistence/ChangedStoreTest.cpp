// A store writes what changed of an object and nothing when nothing changed, so columns, link rows
// and parts that other statements changed in the meantime keep those changes; the first row's
// UpdateCount still guards every write.
#include <algorithm>
#include <array>
#include <functional>

#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::Create;
using kp::Handle;
using kp::Retrieve;

// Each ChangedStore test runs once with the Firebird store and once with the memory store, as the
// instantiation at the end of the file sets up.
class ChangedStore : public BothConnectors {};

// Returns the Ids of every row in a link table, in the order Links gives them. A list that keeps
// its rows gives the same Ids again, and a rewritten list gives new ones. Whole vectors are
// compared, so the checks rely on Links returning rows in a stable order.
std::vector<std::string> LinkIds(Backdoor& backdoor, const std::string& linkTable) {
    std::vector<std::string> ids;
    for (const LinkRowView& row : backdoor.Links(linkTable)) ids.push_back(row.id);
    return ids;
}

// An employee (rows in Person and Employee) with an employer, two friends and two phones, stored.
struct StoredEmployee {
    // otherEmployer is stored but never referenced here, so a test can point the employee at a
    // second stored company.
    Handle<TCompany> employer, otherEmployer;
    std::vector<Handle<TPerson>> friends;
    Handle<TEmployee> employee;
    // The phone Ids are taken before the employee is stored, so a test can reach each Phone row
    // through the backdoor.
    std::vector<std::string> phoneIds;

    // The companies and friends are stored first, so the reference and friend links point at
    // stored rows. The phones are parts, so they are written only by the employee's final Store.
    // After that store both Person and Employee hold UpdateCount 1, which the tests count from.
    explicit StoredEmployee(kp::Connector& connector) {
        employer = Create<TCompany>(&connector);
        employer->Store();
        otherEmployer = Create<TCompany>(&connector);
        otherEmployer->Store();
        employee = Create<TEmployee>(&connector);
        employee->SetName("Erin");
        employee->SetTitle("Clerk");
        employee->SetEmployer(employer.get());
        for (const char* name : {"A", "B"}) {
            friends.push_back(Create<TPerson>(&connector));
            friends.back()->SetName(name);
            friends.back()->Store();
            employee->AddFriends(friends.back().get());
        }
        for (const char* number : {"111", "222"}) {
            auto phone = Create<TPhone>(&connector);
            phone->SetNumber(number);
            employee->AddPhones(phone.get());
            phoneIds.push_back(phone->Id());
        }
        employee->Store();
    }
    const std::string& Id() const { return employee->Id(); }
};

// Another statement changes one column (without touching UpdateCount, as the model's direct
// updates do); the cached object changes another and stores: both changes stay.
TEST_P(ChangedStore, DirectChangeOfOneColumnSurvivesTheStoreOfAnother) {
    // direct plays the other statement, change is the cached object's own edit, and "@other" in
    // expected stands for otherEmployer's Id, which is known only at run time.
    struct Case {
        const char* name;
        std::function<void(Backdoor&, const std::string& id)> direct;
        std::function<void(StoredEmployee&)> change;
        std::vector<std::array<std::string, 3>> expected;  // table, column, text
    };
    const Case cases[] = {
        {"another column of the same table",
         [](Backdoor& b, const std::string& id) { b.SetText("Person", id, "Name", "Other"); },
         [](StoredEmployee& s) { s.employee->SetEmployer(s.otherEmployer.get()); },
         {{"Person", "Name", "Other"}, {"Person", "EmployerId", "@other"}, {"Person", "UpdateCount", "2"}}},
        {"a reference set to null",
         [](Backdoor& b, const std::string& id) {
             b.SetNull("Person", id, "EmployerClass");
             b.SetNull("Person", id, "EmployerId");
         },
         [](StoredEmployee& s) { s.employee->SetName("Mine"); },
         {{"Person", "EmployerId", ""}, {"Person", "EmployerClass", ""}, {"Person", "Name", "Mine"}}},
        {"a column of the second table, change in the first",
         [](Backdoor& b, const std::string& id) { b.SetText("Employee", id, "Title", "Boss"); },
         [](StoredEmployee& s) { s.employee->SetName("Mine"); },
         {{"Employee", "Title", "Boss"}, {"Person", "Name", "Mine"}, {"Person", "UpdateCount", "2"},
          {"Employee", "UpdateCount", "1"}}},
        {"a column of the first table, change in the second",
         [](Backdoor& b, const std::string& id) { b.SetText("Person", id, "Name", "Other"); },
         [](StoredEmployee& s) { s.employee->SetTitle("Boss"); },
         {{"Person", "Name", "Other"}, {"Employee", "Title", "Boss"}, {"Person", "UpdateCount", "2"}}},
    };
    // Each case builds a fresh StoredEmployee, so no case sees another case's rows or changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredEmployee stored(connector());
        // The direct change comes first, so the following Store would overwrite it if it wrote
        // more than the one changed column.
        c.direct(*backdoor, stored.Id());
        c.change(stored);
        ASSERT_NO_THROW(stored.employee->Store());
        // For example, the first case expects Person.UpdateCount to be 2. The direct write left
        // the count at 1, and the object's store raised it once.
        for (const auto& [table, column, text] : c.expected)
            EXPECT_EQ(backdoor->Text(table, stored.Id(), column), text == "@other" ? stored.otherEmployer->Id() : text)
                << table << "." << column;
        // A store that succeeds leaves the object with nothing marked changed.
        EXPECT_FALSE(stored.employee->IsChanged());
    }
}

// Just stored, or just read: a store without a change writes no row and no link row, so it meets
// no conflict either.
TEST_P(ChangedStore, StoringAnUnchangedObjectWritesNothing) {
    // Both an object fresh from its own store and one read back from storage must count as
    // unchanged.
    for (bool reread : {false, true}) {
        SCOPED_TRACE(reread ? "read again" : "just stored");
        StoredEmployee stored(connector());
        const std::string id = stored.Id();
        if (reread) {
            // The stored object is released first, so the case works on one obtained by Retrieve.
            stored.employee.Reset();
            stored.employee = Retrieve<TEmployee>(id, &connector());
            ASSERT_TRUE(stored.employee);
            // Reading the counts loads the lists and parts, so the store below has loaded data it
            // could rewrite.
            ASSERT_EQ(stored.employee->FriendsCount(), 2);  // lists and parts read
            ASSERT_EQ(stored.employee->GetPhones(1)->GetNumber(), "222");
        }
        const auto friendLinks = LinkIds(*backdoor, "Person_Friends");
        const auto phoneLinks = LinkIds(*backdoor, "Person_Phones");
        backdoor->SetText("Person", id, "Name", "Other");
        backdoor->SetText("Employee", id, "Title", "Boss");
        backdoor->SetText("Phone", stored.phoneIds[0], "Number", "999");
        // The bump raises Person.UpdateCount to 2 while the object still holds 1. Any write
        // guarded by the count would raise ConflictError, so a store that does not throw wrote
        // nothing.
        backdoor->BumpUpdateCount("Person", id);

        EXPECT_FALSE(stored.employee->IsChanged());
        ASSERT_NO_THROW(stored.employee->Store()) << "nothing written, so nothing to conflict with";
        EXPECT_EQ(stored.employee->UpdateCount(), 1);
        EXPECT_EQ(backdoor->Text("Person", id, "UpdateCount"), "2") << "only the other statement's bump";
        EXPECT_EQ(backdoor->Text("Person", id, "Name"), "Other");
        EXPECT_EQ(backdoor->Text("Employee", id, "Title"), "Boss");
        EXPECT_EQ(backdoor->Text("Phone", stored.phoneIds[0], "Number"), "999");
        EXPECT_EQ(backdoor->Text("Phone", stored.phoneIds[0], "UpdateCount"), "1");
        EXPECT_EQ(LinkIds(*backdoor, "Person_Friends"), friendLinks);
        EXPECT_EQ(LinkIds(*backdoor, "Person_Phones"), phoneLinks);
    }
}

TEST_P(ChangedStore, OnlyAChangedListRewritesItsLinkRows) {
    StoredEmployee stored(connector());
    const auto friendLinks = LinkIds(*backdoor, "Person_Friends");
    const auto phoneLinks = LinkIds(*backdoor, "Person_Phones");
    ASSERT_EQ(friendLinks.size(), 2u);

    auto third = Create<TPerson>(&connector());
    third->SetName("C");
    third->Store();
    stored.employee->AddFriends(third.get());
    // Adding a friend changes only the friend list, so the store writes that list's rows anew and
    // leaves the phone links alone.
    stored.employee->Store();
    const auto rewritten = LinkIds(*backdoor, "Person_Friends");
    ASSERT_EQ(rewritten.size(), 3u);
    for (const std::string& old : friendLinks)
        EXPECT_EQ(std::count(rewritten.begin(), rewritten.end(), old), 0) << "the changed list's rows are written anew";
    EXPECT_EQ(LinkIds(*backdoor, "Person_Phones"), phoneLinks) << "the unchanged list keeps its rows";
    // The Person row goes from 1 to 2 even though no column changed, because the list write passed
    // the count check.
    EXPECT_EQ(backdoor->Text("Person", stored.Id(), "UpdateCount"), "2") << "a list change passes the count check";

    // Deleting the first phone leaves one phone link. The friend rows keep the Ids they got in the
    // rewrite above.
    stored.employee->DeletePhones(0);
    stored.employee->Store();
    EXPECT_EQ(backdoor->Links("Person_Phones").size(), 1u);
    EXPECT_EQ(LinkIds(*backdoor, "Person_Friends"), rewritten);
}

TEST_P(ChangedStore, OnlyChangedPartsAreStored) {
    StoredEmployee stored(connector());
    const std::string first = stored.phoneIds[0], second = stored.phoneIds[1];
    // If the store wrote the second phone, it would put back "222" over this direct value.
    backdoor->SetText("Phone", second, "Number", "direct");

    stored.employee->GetPhones(0)->SetNumber("new");
    stored.employee->Store();
    EXPECT_EQ(backdoor->Text("Phone", first, "Number"), "new");
    // Only the edited part is written, so its count goes from 1 to 2.
    EXPECT_EQ(backdoor->Text("Phone", first, "UpdateCount"), "2");
    EXPECT_EQ(backdoor->Text("Phone", second, "Number"), "direct") << "the unchanged part was not written";
    EXPECT_EQ(backdoor->Text("Phone", second, "UpdateCount"), "1");
    EXPECT_EQ(backdoor->Text("Person", stored.Id(), "UpdateCount"), "1") << "the owner itself did not change";

    // A new part is inserted, a removed one deleted; the other parts stay as they are.
    auto added = Create<TPhone>(&connector());
    added->SetNumber("333");
    stored.employee->AddPhones(added.get());
    // The new phone is appended after the two existing ones, and index 0 is the first phone. What
    // remains is the second phone and the new one, which gives two link rows.
    stored.employee->DeletePhones(0);
    stored.employee->Store();
    EXPECT_EQ(backdoor->Text("Phone", added->Id(), "Number"), "333");
    EXPECT_FALSE(backdoor->HasRow("Phone", first));
    EXPECT_EQ(backdoor->Text("Phone", second, "Number"), "direct");
    EXPECT_EQ(backdoor->Text("Phone", second, "UpdateCount"), "1");
    EXPECT_EQ(backdoor->Links("Person_Phones").size(), 2u);
}

// The first row's UpdateCount guards a store that writes only a later table or only link rows.
TEST_P(ChangedStore, AChangeOutsideTheFirstTableIsStillGuardedByItsCount) {
    struct Case {
        const char* name;
        std::function<void(StoredEmployee&)> change;
        // storedTitle is Employee.Title after the first, successful store. The refused second
        // store must leave it as it is: "Clerk+" after a title change, and "Clerk" after a list
        // change.
        const char* storedTitle;  // after the first change
    };
    const Case cases[] = {
        {"a column of the second table",
         [](StoredEmployee& s) { s.employee->SetTitle(s.employee->GetTitle() + "+"); }, "Clerk+"},
        {"a reference list", [](StoredEmployee& s) { s.employee->DeleteFriends(0); }, "Clerk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredEmployee stored(connector());
        const std::string id = stored.Id();
        c.change(stored);
        stored.employee->Store();
        // The first change passes the guard and raises the count from 1 to 2, both in the row and
        // in the object.
        EXPECT_EQ(backdoor->Text("Person", id, "UpdateCount"), "2");
        EXPECT_EQ(stored.employee->UpdateCount(), 2);

        const auto friendLinks = LinkIds(*backdoor, "Person_Friends");
        // The row now holds 3 while the object holds 2, so the next guarded store must fail.
        backdoor->BumpUpdateCount("Person", id);
        // Repeating the change either adds another "+" to the title or deletes another friend.
        // Neither touches the Person columns, yet the store must still check the Person row's
        // count.
        c.change(stored);
        EXPECT_THROW(stored.employee->Store(), kp::ConflictError);
        EXPECT_EQ(backdoor->Text("Employee", id, "Title"), c.storedTitle) << "nothing written";
        EXPECT_EQ(LinkIds(*backdoor, "Person_Friends"), friendLinks);
        // A store that fails leaves no transaction of its own open.
        EXPECT_FALSE(connector().InTransaction());
    }
}

// What a store wrote in a transaction that rolls back (the store's own level, or the host's) is
// marked changed again, so the next store writes it.
TEST_P(ChangedStore, ChangesOfAStoreThatWasUndoneAreWrittenByTheNext) {
    {
        SCOPED_TRACE("the host rolls back");
        StoredEmployee stored(connector());
        // The store runs inside a transaction opened by the host, so the host's rollback undoes
        // the rows it wrote.
        connector().StartTransaction();
        stored.employee->SetTitle("Boss");
        stored.employee->GetPhones(0)->SetNumber("new");
        stored.employee->Store();
        connector().RollbackTransaction();
        EXPECT_EQ(backdoor->Text("Employee", stored.Id(), "Title"), "Clerk");
        // After the rollback the object is marked changed again, so the next store writes both the
        // title and the phone.
        EXPECT_TRUE(stored.employee->IsChanged());
        stored.employee->Store();
        EXPECT_EQ(backdoor->Text("Employee", stored.Id(), "Title"), "Boss");
        EXPECT_EQ(backdoor->Text("Phone", stored.phoneIds[0], "Number"), "new");
    }
    {
        SCOPED_TRACE("a later part fails after an earlier one was written");
        StoredEmployee stored(connector());
        stored.employee->SetTitle("Boss");
        stored.employee->GetPhones(0)->SetNumber("new");
        auto clash = Create<TPhone>(&connector());
        // Inserting this phone meets the stored row with the same Id and raises ConflictError. The
        // first phone and the title were already written by then, and the failed store undoes
        // them.
        clash->SetId(stored.phoneIds[1]);  // meets the stored second phone: a conflict
        stored.employee->AddPhones(clash.get());
        EXPECT_THROW(stored.employee->Store(), kp::ConflictError);
        EXPECT_EQ(backdoor->Text("Phone", stored.phoneIds[0], "Number"), "111");
        EXPECT_EQ(backdoor->Text("Employee", stored.Id(), "Title"), "Clerk");
        // The clashing phone sits at index 2, after the two stored phones. Once it is removed, the
        // retry writes the changes that were undone.
        stored.employee->DeletePhones(2);
        stored.employee->Store();
        EXPECT_EQ(backdoor->Text("Phone", stored.phoneIds[0], "Number"), "new");
        EXPECT_EQ(backdoor->Text("Employee", stored.Id(), "Title"), "Boss");
    }
}

// A stored object given another Id takes its link rows along, also those of lists never read.
TEST_P(ChangedStore, NewIdMovesEveryLinkRow) {
    StoredEmployee stored(connector());
    const std::string oldId = stored.Id();
    // The object is read back and neither list is touched, so the Id change must move link rows
    // that were never loaded.
    stored.employee.Reset();
    auto employee = Retrieve<TEmployee>(oldId, &connector());
    employee->SetId("MOVED");
    // A new Id alone counts as a change, so Store writes the object under its new key.
    EXPECT_TRUE(employee->IsChanged());
    employee->Store();
    EXPECT_FALSE(backdoor->HasRow("Person", oldId));
    EXPECT_EQ(backdoor->Text("Employee", "MOVED", "Title"), "Clerk");
    // Every link row of both lists now names the new Id as its parent.
    for (const char* linkTable : {"Person_Friends", "Person_Phones"}) {
        auto links = backdoor->Links(linkTable);
        ASSERT_EQ(links.size(), 2u) << linkTable;
        for (const LinkRowView& row : links) EXPECT_EQ(row.parentId, "MOVED") << linkTable;
    }
    employee.Reset();
    // Reading the object under the new Id finds both lists through the moved rows.
    auto back = Retrieve<TEmployee>("MOVED", &connector());
    EXPECT_EQ(back->FriendsCount(), 2);
    EXPECT_EQ(back->GetPhones(1)->GetNumber(), "222");
}

// Each set of changed columns has a statement of its own; far more sets than the connector keeps
// prepared are all written right.
TEST(RelationalConnector, ManyDifferentSetsOfChangedColumnsAreAllWritten) {
    // This test runs only on the Firebird store, because it needs the Firebird backdoor.
    RegisterTestModel();
    FirebirdBackdoor backdoor;
    auto record = Create<TAllKinds>(&backdoor.GetConnector());
    record->Store();
    // Each of the nine bits selects one setter, and every setter gives a value different from the
    // last. Each mask from 1 to 399 therefore stores a different set of changed columns, which
    // makes 399 different sets.
    for (int mask = 1; mask < 400; ++mask) {
        const std::string n = std::to_string(mask);
        if (mask & 1) record->SetText("text " + n);
        if (mask & 2) record->SetCount(mask);
        if (mask & 4) record->SetFlag(!record->GetFlag());
        if (mask & 8) record->SetWhen(45000 + mask);
        if (mask & 16) record->SetNotes("notes " + n);
        if (mask & 32) record->SetRatio(mask / 4.0);
        if (mask & 64) record->SetAmount(mask * 10000);
        if (mask & 128) record->SetData("data " + n);
        if (mask & 256) record->SetValue("value " + n);
        // One store at creation plus 399 in the loop makes an UpdateCount of 400.
        record->Store();
    }
    const std::string id = record->Id();
    record.Reset();
    auto back = Retrieve<TAllKinds>(id, &backdoor.GetConnector());
    EXPECT_EQ(back->UpdateCount(), 400);
    EXPECT_EQ(back->GetText(), "text 399");   // last odd mask
    EXPECT_EQ(back->GetCount(), 399);         // 399 = 256 + 128 + 8 + 4 + 2 + 1
    EXPECT_EQ(back->GetWhen(), 45399);
    EXPECT_EQ(back->GetNotes(), "notes 383"); // 383 = 256 + 127: the last mask with 16 set
    // Masks 384 to 399 set only bits 1 to 8 and bits 128 and 256. Bits 16, 32 and 64 were last set
    // by mask 383.
    EXPECT_EQ(back->GetRatio(), 383 / 4.0);
    EXPECT_EQ(back->GetAmount(), 383 * 10000);
    EXPECT_EQ(back->GetData(), "data 399");
    EXPECT_EQ(back->GetValue(), "value 399");
}

// A store in an open transaction with nothing to write runs no statement at all, not even its
// level's savepoint; a store that writes sets the savepoint first, so rolling the level back
// still undoes it.
TEST(RelationalConnector, AStoreWithNothingToWriteRunsNoStatement) {
    RegisterTestModel();
    FirebirdBackdoor backdoor;
    kp::RelationalConnector& connector = backdoor.Relational();
    StoredEmployee stored(connector);
    connector.StartTransaction();
    // The number of statements run so far. A store with nothing changed must leave it the same.
    const std::uint64_t before = connector.StatementsRun();
    stored.employee->Store();
    EXPECT_EQ(connector.StatementsRun(), before) << "nothing changed";

    // Age is now changed, and the inner level opened next gets its savepoint when the store
    // writes.
    stored.employee->SetAge(44);
    connector.StartTransaction();
    stored.employee->Store();
    EXPECT_GT(connector.StatementsRun(), before);
    // Rolling back the inner level brings the stored Age back to 0, its value since the
    // StoredEmployee was stored without one. It also marks Age changed again on the object.
    connector.RollbackTransaction();
    EXPECT_EQ(backdoor.Text("Person", stored.Id(), "Age"), "0") << "the level's savepoint undid the store";
    EXPECT_TRUE(stored.employee->IsAttributeChanged(TPerson::Attribute_Age));
    // This commit ends the outer level opened before the first store.
    connector.CommitTransaction();
}

// Direct SQL that model code runs inside an inner level belongs to that level: its savepoint is
// set before the transaction is handed out, so rolling the level back undoes the statement.
TEST(RelationalConnector, DirectSqlInAnInnerLevelIsUndoneWithIt) {
    RegisterTestModel();
    FirebirdBackdoor backdoor;
    kp::RelationalConnector& connector = backdoor.Relational();
    StoredEmployee stored(connector);
    // Three nested levels are opened, and the first statement runs in the innermost one.
    connector.StartTransaction();
    connector.StartTransaction();
    connector.StartTransaction();
    {
        // GetTransaction sets the innermost level's savepoint before handing out the transaction,
        // so the direct update belongs to level three.
        kv::fb::Statement statement(connector.GetDatabase(), connector.GetTransaction());
        statement.Prepare("UPDATE Person SET Name = 'Direct' WHERE Id = ?");
        statement.SetString(0, stored.Id());
        statement.Execute();
    }
    // Rolling back level three undoes only the direct update.
    connector.RollbackTransaction();
    EXPECT_EQ(backdoor.Text("Person", stored.Id(), "Name"), "Erin");
    {
        // The level now open is level two, so this update belongs to it.
        kv::fb::Statement statement(connector.GetDatabase(), connector.GetTransaction());
        statement.Prepare("UPDATE Person SET Name = 'Level two' WHERE Id = ?");
        statement.SetString(0, stored.Id());
        statement.Execute();
    }
    // Committing level two hands its change to level one, so the new name is still there.
    connector.CommitTransaction();
    EXPECT_EQ(backdoor.Text("Person", stored.Id(), "Name"), "Level two");
    // Rolling back level one undoes the change committed from level two as well.
    connector.RollbackTransaction();
    EXPECT_EQ(backdoor.Text("Person", stored.Id(), "Name"), "Erin");
}

// StoreName gives each instantiation the name of its store kind.
INSTANTIATE_TEST_SUITE_P(Connectors, ChangedStore, ::testing::Values(StoreKind::Firebird, StoreKind::Memory),
                         StoreName);

}  // namespace
}  // namespace kvtest
