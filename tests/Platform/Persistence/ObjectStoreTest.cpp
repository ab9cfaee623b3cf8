// Objects stored and read back through both connector kinds: values of every kind, class lines
// over two tables, references, lists and parts, conflicts, the cache and nested transactions.
#include <cmath>
#include <functional>

#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::ConflictAction;
using kp::Create;
using kp::Handle;
using kp::Retrieve;

// Every byte value, so nothing is lost on the way through storage.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// Stores one record with every attribute kind set and releases it. It then reads the record back
// from storage and compares each value and one raw column.
TEST_P(BothConnectors, EveryKindRoundTrips) {
    std::string id;
    const std::string win1252 = "Caf\xe9 \x80 \xff M\xfcller";  // bytes as the suite stores them
    // The bytes above 127 sit after the first 70000, so the end of a value read in more than one
    // segment is checked as well as its start.
    const std::string memo = std::string(70000, 'm') + win1252;  // longer than one blob segment
    {
        auto record = Create<TAllKinds>(&connector());
        record->SetText(win1252);
        // One above the smallest 32-bit int, so a lost sign or a narrowed width would show.
        record->SetCount(-2147483647);
        record->SetFlag(true);
        record->SetWhen(45000.5);  // noon
        record->SetNotes(memo);
        record->SetRatio(3.25e-7);
        record->SetAmount(922337203685470001LL / 1000);  // 922337203685.4700 in ten-thousandths
        record->SetData(AllBytes());
        // The eight PNG signature bytes include a carriage return, a line feed and 0x1a, which any
        // text conversion on the way through would alter.
        record->SetPicture("\x89PNG\r\n\x1a\n");
        record->SetValue("reserved word");
        record->Store();
        // The id is copied out because the handle, and with it the object, goes at the closing
        // brace.
        id = record->Id();
    }
    // Without this, Retrieve below could hand back the in-memory object and never read storage.
    EXPECT_EQ(connector().CachedCount(), 0u) << "a released object leaves the cache";
    auto back = Retrieve<TAllKinds>(id, &connector());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->IsPersistent());
    // Loading values into a retrieved object does not count as a change.
    EXPECT_FALSE(back->IsChanged());
    EXPECT_EQ(back->GetText(), win1252);
    EXPECT_EQ(back->GetCount(), -2147483647);
    EXPECT_TRUE(back->GetFlag());
    EXPECT_NEAR(back->GetWhen(), 45000.5, 1e-9);
    EXPECT_EQ(back->GetNotes(), memo);
    EXPECT_DOUBLE_EQ(back->GetRatio(), 3.25e-7);
    EXPECT_EQ(back->GetAmount(), 922337203685470001LL / 1000);
    EXPECT_EQ(back->GetData(), AllBytes());
    EXPECT_EQ(back->GetPicture(), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(back->GetValue(), "reserved word");
    // The backdoor reads the row without the object layer. The attribute Value is kept in a column
    // named Value_.
    EXPECT_EQ(backdoor->Text("AllKindsRecord", id, "Value_"), "reserved word");
}

// A record stored with nothing set must read back as empty text, zero numbers, false and empty
// data, whatever each connector keeps for an unset value.
TEST_P(BothConnectors, EmptyValuesRoundTripAsEmpty) {
    std::string id;
    {
        auto record = Create<TAllKinds>(&connector());
        record->Store();
        id = record->Id();
    }
    auto back = Retrieve<TAllKinds>(id, &connector());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetText(), "");
    EXPECT_EQ(back->GetCount(), 0);
    EXPECT_FALSE(back->GetFlag());
    EXPECT_EQ(back->GetWhen(), 0);
    EXPECT_EQ(back->GetNotes(), "");
    EXPECT_EQ(back->GetData(), "");
}

// A TEmployee writes one row into Person and one into Employee under the same Id, each marked with
// the object's own class. It can then be retrieved through its base class as the derived object.
TEST_P(BothConnectors, DerivedClassSpansTwoTablesAndRetrievesAsItsBase) {
    std::string id;
    {
        auto employee = Create<TEmployee>(&connector());
        employee->SetName("Erin");
        employee->SetAge(41);
        employee->SetSalary(123456789);
        employee->SetGrade(3);
        employee->SetLastUpdated(45001.25);
        employee->Store();
        id = employee->Id();
    }
    EXPECT_EQ(backdoor->Text("Person", id, "Class"), "TEmployee");
    EXPECT_EQ(backdoor->Text("Employee", id, "Class"), "TEmployee");
    EXPECT_EQ(backdoor->Text("Person", id, "Name"), "Erin");

    // Retrieving as TPerson reads the Class column and builds a TEmployee, so the values from the
    // Employee row are present too.
    auto asPerson = Retrieve<TPerson>(id, &connector());
    ASSERT_TRUE(asPerson);
    EXPECT_EQ(asPerson->ClassName(), "TEmployee");
    auto* employee = dynamic_cast<TEmployee*>(asPerson.get());
    ASSERT_NE(employee, nullptr);
    EXPECT_EQ(employee->GetSalary(), 123456789);
    EXPECT_EQ(employee->GetGrade(), 3);
    EXPECT_EQ(employee->GetAge(), 41);
    EXPECT_NEAR(employee->GetLastUpdated(), 45001.25, 1e-9);

    // Another class's identifier is not an object of this class.
    EXPECT_FALSE(Retrieve<TCompany>(id, &connector()));
    // A phone's identifier, kept in another table, finds no person.
    auto phone = Create<TPhone>(&connector());
    phone->Store();
    EXPECT_FALSE(Retrieve<TPerson>(phone->Id(), &connector()));
}

// Shops and companies both write to Company, and only the Class column tells a shop row from a
// company row.
TEST_P(BothConnectors, ClassSharingItsParentsTableIsTellApartByClassColumn) {
    auto shop = Create<TShop>(&connector());
    shop->SetName("Corner");
    shop->SetStreet("High Street");
    shop->Store();
    auto company = Create<TCompany>(&connector());
    company->SetName("Plain");
    company->Store();
    EXPECT_EQ(backdoor->RowCount("Company"), 2);
    std::string shopId = shop->Id(), companyId = company->Id();
    // Releasing both handles empties the cache, so the retrieves below read the rows.
    shop.Reset();
    company.Reset();

    // A shop is a company, so Retrieve<TCompany> with the shop's id returns the shop object with
    // its street.
    auto back = Retrieve<TCompany>(shopId, &connector());
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<TShop*>(back.get())->GetStreet(), "High Street");
    // A plain company row is not returned as a shop.
    EXPECT_FALSE(Retrieve<TShop>(companyId, &connector()));
}

// A reference is stored as the target's class and id in two columns of the referring row, and the
// target is loaded only on first read.
TEST_P(BothConnectors, ReferenceLoadsLazilyAndReadsTheCachedObject) {
    std::string personId, companyId;
    {
        auto company = Create<TCompany>(&connector());
        company->SetName("Acme");
        company->Store();
        auto person = Create<TPerson>(&connector());
        person->SetName("Ann");
        person->SetEmployer(company.get());
        person->Store();
        personId = person->Id();
        companyId = company->Id();
    }
    EXPECT_EQ(backdoor->Text("Person", personId, "EmployerClass"), "TCompany");
    EXPECT_EQ(backdoor->Text("Person", personId, "EmployerId"), companyId);

    auto person = Retrieve<TPerson>(personId, &connector());
    ASSERT_TRUE(person);
    // The slot holds the stored class and id. Loaded stays null until GetEmployer resolves it.
    auto& slot = person->ReferenceOf(TPerson::Attribute_Employer);
    EXPECT_EQ(slot.Loaded(), nullptr) << "not loaded before it is read";
    EXPECT_EQ(slot.Id(), companyId);
    TCompany* employer = person->GetEmployer();
    ASSERT_NE(employer, nullptr);
    EXPECT_EQ(employer->GetName(), "Acme");
    // While person holds the loaded company it stays cached, so a separate Retrieve returns the
    // same pointer.
    auto again = Retrieve<TCompany>(companyId, &connector());
    EXPECT_EQ(again.get(), employer);

    // Clearing the reference and storing writes an empty EmployerId.
    person->SetEmployer(nullptr);
    person->Store();
    EXPECT_EQ(backdoor->Text("Person", personId, "EmployerId"), "");
}

// The EmployerClass column decides what the reference resolves to. GetEmployer throws
// InvalidTypeCast when that class is not TCompany or derived from it.
TEST_P(BothConnectors, ReferenceToAnObjectOfAnotherClassFailsWithInvalidTypeCast) {
    auto phone = Create<TPhone>(&connector());
    phone->Store();
    auto shop = Create<TShop>(&connector());
    shop->Store();
    auto person = Create<TPerson>(&connector());
    person->SetName("Bob");
    person->Store();
    std::string personId = person->Id();
    // Releasing person drops it from the cache, so the Retrieve below reads the columns the
    // backdoor changes.
    person.Reset();

    // Another program pointed the reference at a phone.
    backdoor->SetText("Person", personId, "EmployerClass", "TPhone");
    backdoor->SetText("Person", personId, "EmployerId", phone->Id());
    auto wrong = Retrieve<TPerson>(personId, &connector());
    ASSERT_TRUE(wrong);
    try {
        wrong->GetEmployer();
        FAIL() << "a phone read as a company";
    } catch (const kp::InvalidTypeCast& error) {
        EXPECT_STREQ(error.what(), "Invalid class typecast");
    }
    // wrong must be released too, or the next Retrieve would return the cached object still
    // holding the phone's class and id.
    wrong.Reset();

    // A derived class is a valid target.
    backdoor->SetText("Person", personId, "EmployerClass", "TShop");
    backdoor->SetText("Person", personId, "EmployerId", shop->Id());
    auto right = Retrieve<TPerson>(personId, &connector());
    // The shop handle is still held, so the reference resolves to that same cached object.
    EXPECT_EQ(right->GetEmployer(), shop.get());
}

// Two adds and one insert yield the order A, B, C. That order is written to Person_Friends as
// sequence numbers 1, 2, 3.
TEST_P(BothConnectors, ReferenceListKeepsOrderInLinkRows) {
    std::vector<Handle<TPerson>> friends;
    for (const char* name : {"A", "B", "C"}) {
        friends.push_back(Create<TPerson>(&connector()));
        friends.back()->SetName(name);
        friends.back()->Store();
    }
    auto owner = Create<TPerson>(&connector());
    owner->SetName("Owner");
    owner->AddFriends(friends[1].get());
    owner->AddFriends(friends[2].get());
    // Inserting at 0 puts A ahead of B and C, which were added first.
    owner->InsertFriends(0, friends[0].get());
    owner->Store();
    std::string ownerId = owner->Id();

    auto links = backdoor->Links("Person_Friends");
    ASSERT_EQ(links.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(links[i].parentClass, "TPerson");
        EXPECT_EQ(links[i].parentId, ownerId);
        EXPECT_EQ(links[i].childClass, "TPerson");
        EXPECT_EQ(links[i].childId, friends[i]->Id());
        EXPECT_EQ(links[i].sequenceNo, i + 1);
    }

    // Index 1 is B. The store that follows rewrites the link rows.
    owner->DeleteFriends(1);
    owner->Store();
    owner.Reset();
    auto back = Retrieve<TPerson>(ownerId, &connector());
    ASSERT_EQ(back->FriendsCount(), 2);
    EXPECT_EQ(back->GetFriends(0), friends[0].get());
    EXPECT_EQ(back->GetFriends(1), friends[2].get());
    EXPECT_EQ(back->IndexOfFriends(friends[2].get()), 1);
    // The three friends plus the owner remain, since taking B out of the list does not dispose B.
    EXPECT_EQ(backdoor->RowCount("Person"), 4) << "removing a reference keeps the referenced object";
}

// On retrieve, a list is ordered by its sequence numbers, not by where the link rows lie in the
// table.
TEST_P(BothConnectors, ListsReadInSequenceNoOrderNotInRowOrder) {
    std::vector<Handle<TPerson>> friends;
    auto owner = Create<TPerson>(&connector());
    owner->SetName("Owner");
    for (const char* name : {"A", "B", "C"}) {
        friends.push_back(Create<TPerson>(&connector()));
        friends.back()->SetName(name);
        friends.back()->Store();
        owner->AddFriends(friends.back().get());
    }
    owner->Store();
    const std::string ownerId = owner->Id();
    owner.Reset();
    // Another program reordered the list: the rows stay where they were, their numbers change.
    const int reordered[] = {3, 1, 2};  // A third, B first, C second
    for (int i = 0; i < 3; ++i)
        backdoor->SetSequenceNo("Person_Friends", ownerId, friends[i]->Id(), reordered[i]);
    auto back = Retrieve<TPerson>(ownerId, &connector());
    ASSERT_EQ(back->FriendsCount(), 3);
    EXPECT_EQ(back->GetFriends(0)->GetName(), "B");
    EXPECT_EQ(back->GetFriends(1)->GetName(), "C");
    EXPECT_EQ(back->GetFriends(2)->GetName(), "A");
}

// Phones are parts: they are owned by the person and stored with it. A phone is deleted when taken
// out of the list, and all are disposed with the owner.
TEST_P(BothConnectors, PartsAreStoredAndDisposedWithTheirOwner) {
    auto owner = Create<TPerson>(&connector());
    owner->SetName("Owner");
    for (const char* number : {"111", "222", "333"}) {
        // The phone handle ends with each pass; the owner's list keeps the object alive.
        auto phone = Create<TPhone>(&connector());
        phone->SetNumber(number);
        owner->AddPhones(phone.get());
        EXPECT_TRUE(phone->IsOwned());
        // An owned part refuses disposal on its own.
        EXPECT_FALSE(phone->CanDispose());
    }
    // Storing the owner writes the three phones, none of which was stored itself.
    owner->Store();
    std::string ownerId = owner->Id();
    EXPECT_EQ(backdoor->RowCount("Phone"), 3) << "parts are stored with the owner";
    ASSERT_EQ(backdoor->Links("Person_Phones").size(), 3u);
    // Index 1 is the phone numbered 222.
    std::string removedId = owner->GetPhones(1)->Id();

    owner->DeletePhones(1);
    owner->Store();
    EXPECT_FALSE(backdoor->HasRow("Phone", removedId)) << "a removed part leaves storage";
    owner.Reset();

    auto back = Retrieve<TPerson>(ownerId, &connector());
    ASSERT_EQ(back->PhonesCount(), 2);
    EXPECT_EQ(back->GetPhones(0)->GetNumber(), "111");
    EXPECT_EQ(back->GetPhones(1)->GetNumber(), "333");
    EXPECT_TRUE(back->GetPhones(0)->IsOwned());
    // Disposing the owner removes its remaining phones, their link rows and its own row.
    back->Dispose();
    EXPECT_EQ(backdoor->RowCount("Phone"), 0);
    EXPECT_EQ(backdoor->Links("Person_Phones").size(), 0u);
    EXPECT_FALSE(backdoor->HasRow("Person", ownerId));
}

// A link whose phone row was deleted outside the object layer reads back as a null entry. The next
// store removes that link and renumbers the rest.
TEST_P(BothConnectors, PartWhoseRowWentMissingIsDroppedOnStore) {
    auto owner = Create<TPerson>(&connector());
    owner->SetName("Owner");
    std::vector<std::string> phoneIds;
    for (const char* number : {"1", "2"}) {
        auto phone = Create<TPhone>(&connector());
        phone->SetNumber(number);
        owner->AddPhones(phone.get());
        phoneIds.push_back(phone->Id());
    }
    owner->Store();
    const std::string ownerId = owner->Id();
    owner.Reset();
    // Only the first phone's row goes; its link row in Person_Phones stays.
    backdoor->DeleteRow("Phone", phoneIds[0]);

    auto back = Retrieve<TPerson>(ownerId, &connector());
    ASSERT_EQ(back->PhonesCount(), 2);
    // The list still has two entries, but the first has no object behind it.
    EXPECT_EQ(back->GetPhones(0), nullptr);
    back->Store();
    auto links = backdoor->Links("Person_Phones");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].childId, phoneIds[1]);
    // The surviving phone was second and is renumbered to 1.
    EXPECT_EQ(links[0].sequenceNo, 1);
}

// A store or dispose meeting a row that another statement changed or removed.
struct ConflictCase {
    // Each case says whether the call is a dispose, whether the row was deleted or only changed,
    // and what the call is told to do on a conflict.
    const char* name;
    bool dispose;
    bool rowGone;
    ConflictAction action;
};

TEST_P(BothConnectors, ConflictsFailOrAreIgnored) {
    // All eight combinations run on a fresh employee each. Fail must throw ConflictError and write
    // nothing; Ignore must go ahead regardless.
    const ConflictCase cases[] = {
        {"store, row changed, fail", false, false, ConflictAction::Fail},
        {"store, row changed, ignore", false, false, ConflictAction::Ignore},
        {"store, row gone, fail", false, true, ConflictAction::Fail},
        {"store, row gone, ignore", false, true, ConflictAction::Ignore},
        {"dispose, row changed, fail", true, false, ConflictAction::Fail},
        {"dispose, row changed, ignore", true, false, ConflictAction::Ignore},
        {"dispose, row gone, fail", true, true, ConflictAction::Fail},
        {"dispose, row gone, ignore", true, true, ConflictAction::Ignore},
    };
    for (const ConflictCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto employee = Create<TEmployee>(&connector());
        employee->SetName("Before");
        employee->Store();
        const std::string id = employee->Id();
        if (c.rowGone) {
            // Both rows are deleted, as a TEmployee spans Person and Employee.
            backdoor->DeleteRow("Person", id);
            backdoor->DeleteRow("Employee", id);
        } else {
            backdoor->SetText("Person", id, "Name", "Other");
            backdoor->BumpUpdateCount("Person", id);
        }
        employee->SetName("Mine");
        // The lambda captures c and employee by reference, so the same call runs under
        // EXPECT_THROW or EXPECT_NO_THROW.
        auto act = [&] {
            if (c.dispose)
                employee->Dispose(c.action);
            else
                employee->Store(c.action);
        };
        if (c.action == ConflictAction::Fail) {
            EXPECT_THROW(act(), kp::ConflictError);
            // Text gives "<no row>" for a missing row. Either way, the name Mine was not written.
            EXPECT_EQ(backdoor->Text("Person", id, "Name"), c.rowGone ? "<no row>" : "Other") << "nothing written";
            // A failed call must not leave its transaction open.
            EXPECT_FALSE(connector().InTransaction());
            continue;
        }
        EXPECT_NO_THROW(act());
        if (c.dispose) {
            EXPECT_FALSE(backdoor->HasRow("Person", id));
            EXPECT_FALSE(backdoor->HasRow("Employee", id));
            EXPECT_FALSE(employee->IsPersistent());
        } else {
            EXPECT_EQ(backdoor->Text("Person", id, "Name"), "Mine");
            // When the rows were gone, an ignored store writes both of them again.
            EXPECT_TRUE(backdoor->HasRow("Employee", id));
            // The object is in step with its row again: a plain store succeeds.
            employee->SetName("Again");
            EXPECT_NO_THROW(employee->Store());
        }
    }
}

// A new object given an id already in storage fails its insert as a conflict, and Ignore
// overwrites the stored row.
TEST_P(BothConnectors, NewObjectWithAStoredIdentifierMeetsTheStoredRow) {
    auto first = Create<TPhone>(&connector());
    first->SetNumber("first");
    first->Store();
    auto second = Create<TPhone>(&connector());
    second->SetId(first->Id());
    second->SetNumber("second");
    EXPECT_THROW(second->Store(), kp::ConflictError);
    // The failed store left the first phone's Number untouched.
    EXPECT_EQ(backdoor->Text("Phone", first->Id(), "Number"), "first");
    second->Store(ConflictAction::Ignore);
    EXPECT_EQ(backdoor->Text("Phone", first->Id(), "Number"), "second");
}

// The key of a row is its Id and Class: objects of two classes sharing a table may carry one Id,
// and each store or dispose touches only its own rows.
TEST_P(BothConnectors, ClassesSharingATableKeepTheirOwnRowsUnderOneId) {
    // The company and the shop get the same Id. Because the key also holds the Class, each store
    // or dispose below changes only its own row.
    auto company = Create<TCompany>(&connector());
    company->SetName("Plain");
    company->Store();
    auto shop = Create<TShop>(&connector());
    shop->SetId(company->Id());
    shop->SetName("Corner");
    shop->SetStreet("High Street");
    ASSERT_NO_THROW(shop->Store()) << "another class's key";
    EXPECT_EQ(backdoor->RowCount("Company"), 2);

    company->SetName("Plain, renamed");
    company->Store();
    shop->SetStreet("Low Street");
    shop->Store();
    const std::string id = company->Id();
    company.Reset();
    shop.Reset();
    // Both handles were released, so the shop comes from its row.
    auto shopBack = Retrieve<TShop>(id, &connector());
    ASSERT_TRUE(shopBack);
    EXPECT_EQ(shopBack->GetName(), "Corner") << "the company's store left the shop's row alone";
    EXPECT_EQ(shopBack->GetStreet(), "Low Street");
    // The query names the class and binds N as a parameter. It matches only the renamed company,
    // not the shop named Corner.
    kp::Query query("select * from TCompany where Name = :N", &connector());
    query.SetParam("N", std::string("Plain, renamed"));
    auto found = query.OpenAs<TCompany>();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->ClassName(), "TCompany");
    found[0]->Dispose();
    EXPECT_EQ(backdoor->RowCount("Company"), 1) << "the dispose left the shop's row alone";
    EXPECT_NO_THROW(shopBack->Store());
    shopBack.Reset();
    EXPECT_TRUE(Retrieve<TShop>(id, &connector()));
}

// TSingleton gives each new instance the Id "1", so the second store meets the first one's row.
TEST_P(BothConnectors, ClassMayGenerateItsOwnIdentifiers) {
    auto first = Create<TSingleton>(&connector());
    EXPECT_EQ(first->Id(), "1");
    first->Store();
    auto second = Create<TSingleton>(&connector());
    EXPECT_EQ(second->Id(), "1");
    EXPECT_THROW(second->Store(), kp::ConflictError) << "a second one meets the first";
}

// While any handle holds a stored object, Retrieve returns that same object. Each handle counts as
// one hold.
TEST_P(BothConnectors, CacheReturnsTheSameObjectWhileItIsHeld) {
    auto person = Create<TPerson>(&connector());
    person->SetName("Cached");
    EXPECT_EQ(connector().CachedCount(), 0u) << "unstored objects are not cached";
    person->Store();
    auto a = Retrieve<TPerson>(person->Id(), &connector());
    auto b = Retrieve<TPerson>(person->Id(), &connector());
    EXPECT_EQ(a.get(), person.get());
    EXPECT_EQ(b.get(), person.get());
    // person, a and b make three holds.
    EXPECT_EQ(person->HoldCount(), 3);
    person->SetName("Changed in memory");
    // a is person, so the in-memory change is seen without a store.
    EXPECT_EQ(a->GetName(), "Changed in memory");
    const std::string id = person->Id();
    a.Reset();
    b.Reset();
    person.Reset();
    // With no holds left the object leaves the cache, and its unsaved change goes with it.
    EXPECT_EQ(connector().CachedCount(), 0u);
    auto fresh = Retrieve<TPerson>(id, &connector());
    EXPECT_EQ(fresh->GetName(), "Cached") << "the unsaved change went with the object";
}

// Each StartTransaction raises the level. A commit below the outermost level only lowers it, a
// rollback undoes its own level's work, and only the outermost commit makes work lasting.
TEST_P(BothConnectors, NestedTransactionsCommitOnlyAtTheOutermostLevel) {
    auto outer = Create<TPhone>(&connector());
    auto inner = Create<TPhone>(&connector());
    auto kept = Create<TPhone>(&connector());
    connector().StartTransaction();
    outer->Store();
    connector().StartTransaction();
    EXPECT_EQ(connector().TransactionLevel(), 2);
    inner->Store();
    connector().RollbackTransaction();  // undoes the inner level only
    EXPECT_TRUE(connector().InTransaction());
    EXPECT_FALSE(backdoor->HasRow("Phone", inner->Id()));
    connector().StartTransaction();
    kept->Store();
    connector().CommitTransaction();
    EXPECT_TRUE(connector().InTransaction()) << "an inner commit leaves the transaction open";
    connector().CommitTransaction();
    EXPECT_FALSE(connector().InTransaction());
    EXPECT_TRUE(backdoor->HasRow("Phone", outer->Id()));
    EXPECT_TRUE(backdoor->HasRow("Phone", kept->Id()));

    auto rolledBack = Create<TPhone>(&connector());
    connector().StartTransaction();
    connector().StartTransaction();
    rolledBack->Store();
    connector().CommitTransaction();
    connector().RollbackTransaction();
    EXPECT_FALSE(backdoor->HasRow("Phone", rolledBack->Id())) << "the outer rollback undoes committed inner work";
    // No level is open, so a commit has nothing to end and throws.
    EXPECT_THROW(connector().CommitTransaction(), kp::PersistenceError);

    // Objects follow the rollback: a rolled-back store leaves the object new, a rolled-back
    // dispose leaves it stored, and both can be written again without a conflict.
    EXPECT_FALSE(inner->IsPersistent());
    EXPECT_FALSE(rolledBack->IsPersistent());
    // The rolled-back object is stored again as new, outside any transaction.
    EXPECT_NO_THROW(rolledBack->Store());
    connector().StartTransaction();
    // Disposing inside a level and rolling back restores the row and the object's place in the
    // cache.
    kept->Dispose();
    connector().RollbackTransaction();
    EXPECT_TRUE(kept->IsPersistent());
    EXPECT_EQ(Retrieve<TPhone>(kept->Id(), &connector()).get(), kept.get()) << "back in the cache";
    kept->SetNumber("after");
    EXPECT_NO_THROW(kept->Store());
    EXPECT_EQ(backdoor->Text("Phone", kept->Id(), "Number"), "after");
}

// Storing an owner with its parts runs as one unit: a part's failure undoes the owner's rows
// already written.
TEST_P(BothConnectors, FailedStoreLeavesNothingBehind) {
    auto stored = Create<TPhone>(&connector());
    stored->Store();
    // The owner's rows are written before its part meets the stored phone's identifier.
    auto owner = Create<TEmployee>(&connector());
    owner->SetName("Owner");
    auto part = Create<TPhone>(&connector());
    // Reusing the stored phone's id makes the part's insert the step that fails.
    part->SetId(stored->Id());
    owner->AddPhones(part.get());
    EXPECT_THROW(owner->Store(), kp::ConflictError);
    EXPECT_FALSE(backdoor->HasRow("Person", owner->Id()));
    EXPECT_FALSE(backdoor->HasRow("Employee", owner->Id()));
    EXPECT_EQ(backdoor->Links("Person_Phones").size(), 0u);
    // The owner stays new and no transaction is left open.
    EXPECT_FALSE(owner->IsPersistent());
    EXPECT_FALSE(connector().InTransaction());

    // Taking out the part that caused the conflict lets the same owner store.
    owner->DeletePhones(0);
    owner->Store();
    EXPECT_TRUE(backdoor->HasRow("Employee", owner->Id())) << "the object can be stored once the cause is gone";
}

TEST_P(BothConnectors, LifecycleEventsRunInOrder) {
    // TTracked appends the name of each lifecycle event to events. This test checks which events
    // fire and in what order.
    auto tracked = Create<TTracked>(&connector());
    EXPECT_EQ(tracked->events, std::vector<std::string>{"AfterCreate"});
    // A new TTracked starts with level 7.
    EXPECT_EQ(tracked->GetLevel(), 7);
    // Cleared so only the events of the calls below are compared.
    tracked->events.clear();

    tracked->SetCode("ab");
    // The value comes back upper-cased, so the class's setter ran rather than a plain assignment.
    EXPECT_EQ(tracked->GetCode(), "AB") << "the class's own setter ran";
    tracked->DisableChanges();
    tracked->SetLevel(8);
    tracked->EnableChanges();
    EXPECT_TRUE(tracked->IsChanged());
    tracked->SetLevel(8);  // unchanged value: no event
    tracked->Store();
    // Only Code raised AttributeChanged, and BeforeStore and AfterStore wrap the store.
    EXPECT_EQ(tracked->events, (std::vector<std::string>{"AttributeChanged:Code", "BeforeStore", "AfterStore"}));
    const std::string id = tracked->Id();
    tracked.Reset();

    auto back = Retrieve<TTracked>(id, &connector());
    EXPECT_EQ(back->events, std::vector<std::string>{"AfterRetrieve"}) << "a loaded record gets no after-create";
    EXPECT_EQ(back->GetLevel(), 8);
    back->events.clear();
    // Dispose raises BeforeDispose then AfterDispose and deletes the Tracked row.
    back->Dispose();
    EXPECT_EQ(back->events, (std::vector<std::string>{"BeforeDispose", "AfterDispose"}));
    EXPECT_FALSE(back->IsPersistent());
    EXPECT_FALSE(backdoor->HasRow("Tracked", id));
}

TEST_P(BothConnectors, RetrieveCanCreateAMissingObject) {
    // Without the third argument a missing id yields an empty handle. With true, Retrieve builds
    // an unstored object under that id, raising AfterCreate and starting at level 7.
    EXPECT_FALSE(Retrieve<TTracked>("MISSING", &connector()));
    auto made = Retrieve<TTracked>("MISSING", &connector(), true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Id(), "MISSING");
    EXPECT_FALSE(made->IsPersistent());
    EXPECT_EQ(made->events, std::vector<std::string>{"AfterCreate"});
    EXPECT_EQ(made->GetLevel(), 7);
}

TEST_P(BothConnectors, IdentifiersWithQuotesAndSqlTextAreStoredAsData) {
    // Ids holding quotes or SQL text must pass through storage, retrieval and a query parameter
    // unchanged, and never run as SQL.
    const std::string hostile[] = {
        "x'; DELETE FROM Phone; --",
        "\"quoted\" id",
        "a'b\"c",
    };
    auto keep = Create<TPhone>(&connector());
    keep->Store();
    for (const std::string& id : hostile) {
        SCOPED_TRACE(id);
        auto phone = Create<TPhone>(&connector());
        phone->SetId(id);
        phone->SetNumber(id);
        phone->Store();
        // Released so Retrieve reads the row.
        phone.Reset();
        auto back = Retrieve<TPhone>(id, &connector());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetNumber(), id);
        kp::Query query("select * from TPhone where Number = :N", &connector());
        query.SetParam("N", id);
        auto found = query.Open();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->Id(), id);
    }
    // keep plus the three phones with the unusual ids.
    EXPECT_EQ(backdoor->RowCount("Phone"), 4);
}

TEST_P(BothConnectors, ConnectorKindAndDefault) {
    // The connector must report the kind the test runs with.
    EXPECT_EQ(connector().Kind(), relational() ? kp::ConnectorKind::Relational : kp::ConnectorKind::Memory);
    EXPECT_EQ(connector().IsRelational(), relational());
    kp::Connector::SetDefault(&connector());
    EXPECT_TRUE(connector().IsDefault());
    auto phone = Create<TPhone>();
    EXPECT_EQ(&phone->GetConnector(), &connector());
    phone->Store();
    // Retrieve without a connector also uses the default and finds the cached phone.
    EXPECT_EQ(Retrieve<TPhone>(phone->Id()).get(), phone.get());
    phone.Reset();
    // Resetting the backdoor ends the connector, after which Default must return null.
    backdoor.reset();
    EXPECT_EQ(kp::Connector::Default(), nullptr) << "a destroyed connector is no longer the default";
}

// A statement on the connector's own database and transaction sees and changes the object store's
// uncommitted rows, and one rollback undoes both.
TEST(RelationalConnector, DirectSqlSharesTheObjectsTransaction) {
    RegisterTestModel();
    auto backdoor = std::make_unique<FirebirdBackdoor>();
    auto& relationalConnector = backdoor->Relational();
    kp::Connector& connector = relationalConnector;
    auto phone = Create<TPhone>(&connector);
    phone->SetNumber("555");
    connector.StartTransaction();
    phone->Store();
    {
        // Model code runs its own statement on the connector's database and transaction.
        kv::fb::Statement statement(relationalConnector.GetDatabase(), relationalConnector.GetTransaction());
        statement.Prepare("update Phone set Number = \"556\" where Id = ?");
        statement.SetString(0, phone->Id());
        statement.Execute();
        EXPECT_EQ(statement.RowsAffected(), 1u) << "the uncommitted row is visible";
    }
    // The phone's insert and the direct update are undone together.
    connector.RollbackTransaction();
    EXPECT_FALSE(backdoor->HasRow("Phone", phone->Id()));

    // A direct commit in the middle of nested levels (as some model code does) ends the database
    // transaction; the levels still close without error.
    connector.StartTransaction();
    connector.StartTransaction();
    // After the rollback the phone is new again, so this store inserts it with 555.
    phone->Store();
    // Ends the database transaction under two open levels, making the insert lasting, and starts a
    // new one.
    relationalConnector.GetTransaction().Commit();
    relationalConnector.GetTransaction().Start();
    EXPECT_NO_THROW(connector.CommitTransaction());
    EXPECT_NO_THROW(connector.CommitTransaction());
    EXPECT_EQ(backdoor->Text("Phone", phone->Id(), "Number"), "555");
}

// Model code commits the database transaction directly in the middle of open levels (and starts
// it again), which ends their savepoints.
void CommitDirectly(kp::RelationalConnector& connector) {
    connector.GetTransaction().Commit();
    connector.GetTransaction().Start();
}

TEST(RelationalConnector, LevelsEndedByADirectCommitRollBackWithoutError) {
    // Three levels are open: before is stored, a direct commit makes it lasting, and after is
    // stored in the new database transaction. Rolling back all three levels must raise nothing,
    // undo after and keep before.
    RegisterTestModel();
    auto backdoor = std::make_unique<FirebirdBackdoor>();
    kp::RelationalConnector& connector = backdoor->Relational();
    auto before = Create<TPhone>(&connector);
    auto after = Create<TPhone>(&connector);
    connector.StartTransaction();
    connector.StartTransaction();
    connector.StartTransaction();
    before->Store();
    CommitDirectly(connector);
    after->Store();
    EXPECT_NO_THROW(connector.RollbackTransaction());
    EXPECT_NO_THROW(connector.RollbackTransaction());
    // Two rollbacks lowered the level from 3 to 1.
    EXPECT_EQ(connector.TransactionLevel(), 1);
    EXPECT_NO_THROW(connector.RollbackTransaction());
    EXPECT_FALSE(connector.InTransaction());
    EXPECT_TRUE(backdoor->HasRow("Phone", before->Id())) << "committed directly, for good";
    EXPECT_FALSE(backdoor->HasRow("Phone", after->Id())) << "written after the commit, rolled back";
}

TEST(RelationalConnector, AFailedStoreReportsItsOwnErrorWhenItsLevelWasCommittedDirectly) {
    // The hook commits directly inside the store, and the check constraint then refuses the value.
    // The caller must get that Firebird error naming the constraint, not an error from ending the
    // store's own level.
    RegisterTestModel();
    auto backdoor = std::make_unique<FirebirdBackdoor>();
    kp::RelationalConnector& connector = backdoor->Relational();
    // A check on Hooked that refuses Code equal to 'spoiled'.
    backdoor->Change("ALTER TABLE Hooked ADD CONSTRAINT HookedNotSpoiled CHECK (Code <> 'spoiled')", {});
    auto hooked = Create<THooked>(&connector);
    // beforeStore runs during Store; here it commits directly.
    hooked->beforeStore = [&] { CommitDirectly(connector); };
    hooked->SetCode("spoiled");
    connector.StartTransaction();
    try {
        hooked->Store();
        FAIL() << "a value its table refuses was stored";
    } catch (const kv::fb::FirebirdError& error) {
        // Firebird reports unquoted constraint names in upper case, so the message is searched for
        // HOOKEDNOTSPOILED.
        EXPECT_NE(std::string(error.what()).find("HOOKEDNOTSPOILED"), std::string::npos) << error.what();
    }
    EXPECT_EQ(connector.TransactionLevel(), 1) << "the store's level ended";
    EXPECT_NO_THROW(connector.CommitTransaction());
}

// Failures of storage that are not conflicts reach the caller as Firebird reports them; only a
// row changed by someone else (or gone) is a conflict.
TEST(RelationalConnector, OnlyAChangedRowIsAConflict) {
    RegisterTestModel();
    // A value a table's own check refuses, in the first or in a later table of the object.
    const auto refuse = [](FirebirdBackdoor& b, const std::string& table, const std::string& column) {
        // The check is named Spoiled followed by the column and refuses 'spoiled' there, so
        // Firebird names it SPOILEDNAME or SPOILEDTITLE.
        b.Change("ALTER TABLE " + table + " ADD CONSTRAINT Spoiled" + column + " CHECK (" + column + " <> 'spoiled')", {});
    };
    struct Case {
        const char* name;
        bool stored;  // updating a stored object rather than inserting a new one
        // spoil changes the schema or the row before the store; firebirdText is what the Firebird
        // message must contain.
        std::function<void(TEmployee&, FirebirdBackdoor&)> spoil;
        const char* firebirdText;  // empty: a conflict
    };
    // The first three cases refuse a value, and the fourth adds a NOT NULL column that nothing
    // writes. Only the fifth, a raised update count, must come back as a conflict.
    const Case cases[] = {
        {"refused in the first table", false,
         [&](TEmployee& e, FirebirdBackdoor& b) { refuse(b, "Person", "Name"); e.SetName("spoiled"); }, "SPOILEDNAME"},
        {"refused in a later table", false,
         [&](TEmployee& e, FirebirdBackdoor& b) { refuse(b, "Employee", "Title"); e.SetTitle("spoiled"); }, "SPOILEDTITLE"},
        {"refused in a later table, stored object", true,
         [&](TEmployee& e, FirebirdBackdoor& b) { refuse(b, "Employee", "Title"); e.SetTitle("spoiled"); }, "SPOILEDTITLE"},
        {"a NOT NULL column of a later table left empty", false,
         [](TEmployee&, FirebirdBackdoor& b) { b.Change("ALTER TABLE Employee ADD Badge VARCHAR(8) NOT NULL", {}); },
         "BADGE"},
        {"a real concurrent change", true,
         [](TEmployee& e, FirebirdBackdoor& b) { b.BumpUpdateCount("Person", e.Id()); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh backdoor per case, so a constraint or column added in one case does not reach
        // the next.
        FirebirdBackdoor backdoor;
        auto employee = Create<TEmployee>(&backdoor.GetConnector());
        employee->SetName("Erin");
        // In a stored case the object is written before its table is spoiled, so the store below
        // is an update.
        if (c.stored) employee->Store();
        c.spoil(*employee, backdoor);
        // A change in the Employee part gives the store something to write in the later table.
        employee->SetGrade(2);
        try {
            employee->Store();
            FAIL() << "stored";
        } catch (const kp::ConflictError& error) {
            // A ConflictError is right only for the case with empty text.
            EXPECT_STREQ(c.firebirdText, "") << "reported as a conflict: " << error.what();
        } catch (const kv::fb::FirebirdError& error) {
            EXPECT_NE(std::string(error.what()).find(c.firebirdText), std::string::npos) << error.what();
            // A Firebird error is right only when the case expects one.
            EXPECT_STRNE(c.firebirdText, "") << "a conflict reported as " << error.what();
        }
        // A stored case keeps its earlier Employee row; a new one must leave none.
        EXPECT_EQ(backdoor.RowCount("Employee"), c.stored ? 1 : 0) << "nothing of the failed store is left";
        EXPECT_EQ(employee->IsPersistent(), c.stored);
        EXPECT_FALSE(backdoor.GetConnector().InTransaction());
    }
}

// Runs every BothConnectors test once on Firebird storage and once on memory storage, each named
// by StoreName.
INSTANTIATE_TEST_SUITE_P(Connectors, BothConnectors, ::testing::Values(StoreKind::Firebird, StoreKind::Memory),
                         StoreName);

}  // namespace
}  // namespace kvtest
