// A rollback takes back what the rolled-back work did (a store's rows, a dispose with every edit its
// rules made) and never what the host did: after it, a list holds what the host last put in it and
// its owner is marked changed for whatever was not committed. Objects are retrieved afresh first,
// so their lists and references are not loaded yet.
#include <functional>

#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::ConflictAction;
using kp::Create;
using kp::Handle;
using kp::Retrieve;

// Fixture for both connectors. LinksOf reads link rows through the backdoor, so it counts what
// storage holds rather than what an in-memory list shows.
class RollbackEdits : public BothConnectors {
protected:
    // Everything made here is released, so the next retrieve reads the rows.
    void ReleasedAll() { ASSERT_EQ(connector().CachedCount(), 0u) << "the next retrieve reads the rows"; }
    // Each match adds 1, because the bool converts to 0 or 1. For example, two stored phones under
    // one person give 2, whatever the person's loaded list holds.
    int LinksOf(const std::string& linkTable, const std::string& parentId) {
        int links = 0;
        for (const LinkRowView& row : backdoor->Links(linkTable)) links += row.parentId == parentId;
        return links;
    }
};

TEST_P(RollbackEdits, APartAddedAfterAStoreInsideTheLevelStaysInTheList) {
    std::string personId;
    std::vector<std::string> phoneIds;
    {
        auto person = Create<TPerson>(&connector());
        person->SetName("Ann");
        for (const char* number : {"1", "2"}) {
            auto phone = Create<TPhone>(&connector());
            phone->SetNumber(number);
            person->AddPhones(phone.get());
            phoneIds.push_back(phone->Id());
        }
        person->Store();
        personId = person->Id();
    }
    // The person and phones made in the block above went out of scope at its closing brace. If the
    // cache is empty, the retrieve below reads rows, and the phones list is not loaded until it is
    // first touched.
    ReleasedAll();
    auto person = Retrieve<TPerson>(personId, &connector());
    connector().StartTransaction();
    // Phone "1" is a part, so storing inside the level deletes its row. The rollback brings that
    // row back, but the removal stays in the list because the host made it.
    person->DeletePhones(0);
    person->Store();
    // These edits come after the store and inside the same level, so they are the host's. The
    // rollback must leave them in memory and mark their attributes changed.
    auto added = Create<TPhone>(&connector());
    added->SetNumber("3");
    person->AddPhones(added.get());
    person->SetAge(50);
    connector().RollbackTransaction();

    // Phone "2" moved to index 0 after the delete, and the added phone follows it.
    ASSERT_EQ(person->PhonesCount(), 2) << "what the host last put in the list";
    EXPECT_EQ(person->GetPhones(0)->Id(), phoneIds[1]);
    EXPECT_EQ(person->GetPhones(1), added.get());
    EXPECT_TRUE(person->IsAttributeChanged(TPerson::Attribute_Phones));
    EXPECT_TRUE(person->IsAttributeChanged(TPerson::Attribute_Age));
    EXPECT_TRUE(backdoor->HasRow("Phone", phoneIds[0])) << "the rollback brought the removed part's row back";

    // Outside any level, this store deletes phone "1" again. It also writes the added phone's row
    // and Age 50, and leaves exactly two link rows.
    person->Store();
    EXPECT_FALSE(backdoor->HasRow("Phone", phoneIds[0])) << "the next store removes it again";
    EXPECT_TRUE(backdoor->HasRow("Phone", added->Id()));
    EXPECT_EQ(LinksOf("Person_Phones", personId), 2);
    // The handles are dropped so the cache empties and the retrieve below reads the committed
    // rows, not the objects still in memory.
    person.Reset();
    added.Reset();
    ReleasedAll();
    auto back = Retrieve<TPerson>(personId, &connector());
    ASSERT_EQ(back->PhonesCount(), 2);
    EXPECT_EQ(back->GetPhones(0)->GetNumber(), "2");
    EXPECT_EQ(back->GetPhones(1)->GetNumber(), "3");
    EXPECT_EQ(back->GetAge(), 50);
}

TEST_P(RollbackEdits, AMemberAddedAfterARolledBackDisposeStaysInTheList) {
    std::string clubId;
    std::vector<std::string> memberIds;
    {
        auto club = Create<TClub>(&connector());
        club->SetName("Chess");
        for (const char* name : {"Ann", "Bob"}) {
            auto member = Create<TMember>(&connector());
            member->SetName(name);
            member->SetClub(club.get());
            member->Store();
            club->AddMembers(member.get());
            memberIds.push_back(member->Id());
        }
        club->Store();
        clubId = club->Id();
    }
    ReleasedAll();
    auto ann = Retrieve<TMember>(memberIds[0], &connector());
    // The handle keeps the club in memory across the dispose and the rollback, so its list can be
    // checked afterwards.
    Handle<TClub> club(ann->GetClub());
    connector().StartTransaction();
    ann->Dispose();  // its rule takes it out of the club's list
    ASSERT_EQ(club->MembersCount(), 1);
    auto cid = Create<TMember>(&connector());
    cid->SetName("Cid");
    // Cid's row is written inside the level, so the rollback removes it. Only the later store at
    // the bottom makes it persistent.
    cid->Store();
    club->AddMembers(cid.get());
    connector().RollbackTransaction();

    EXPECT_TRUE(ann->IsPersistent());
    // Three members: Ann put back at index 0 by the rollback, Bob unchanged, and Cid appended by
    // the host.
    ASSERT_EQ(club->MembersCount(), 3);
    EXPECT_EQ(club->GetMembers(0), ann.get()) << "back where the dispose took it from";
    EXPECT_EQ(club->GetMembers(1)->Id(), memberIds[1]);
    EXPECT_EQ(club->GetMembers(2), cid.get());
    EXPECT_TRUE(club->IsAttributeChanged(TClub::Attribute_Members)) << "the host's member is not stored yet";

    cid->Store();  // rolled back with the rest
    club->Store();
    // One link row for each of Ann, Bob and Cid. This is checked in storage, not in the list.
    EXPECT_EQ(LinksOf("Club_Members", clubId), 3);
    ann.Reset();
    club.Reset();
    cid.Reset();
    ReleasedAll();
    auto back = Retrieve<TClub>(clubId, &connector());
    ASSERT_EQ(back->MembersCount(), 3);
    EXPECT_EQ(back->GetMembers(0)->GetName(), "Ann");
    EXPECT_EQ(back->GetMembers(2)->GetName(), "Cid");
}

// One rule for every edit a dispose's rules make, of values, references and lists of any object:
// a failed or rolled-back dispose takes them back, unless the host changed the same thing since.
TEST_P(RollbackEdits, EditsOfADisposesRulesAreTakenBackUnlessTheHostChangedThemSince) {
    // Three cases cover a dispose that fails by conflict, one rolled back by the host, and one
    // rolled back after the host edited the same attributes.
    struct Case {
        const char* name;
        bool failed;     // the dispose meets a conflict (else the host rolls it back)
        bool hostEdits;  // the host changes the same things after the dispose
    };
    const Case cases[] = {
        {"rolled back", false, false},
        {"failed", true, false},
        {"rolled back after the host's own edits", false, true},
    };
    // Every case stores its own fresh objects and releases them, so no case sees another's edits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string hookedId, personId, companyId, friendId;
        {
            auto company = Create<TCompany>(&connector());
            company->SetName("Acme");
            company->Store();
            auto buddy = Create<TPerson>(&connector());
            buddy->SetName("Bob");
            buddy->Store();
            auto person = Create<TPerson>(&connector());
            person->SetName("Ann");
            person->SetAge(30);
            person->SetEmployer(company.get());
            person->AddFriends(buddy.get());
            person->Store();
            auto hooked = Create<THooked>(&connector());
            hooked->Store();
            hookedId = hooked->Id(), personId = person->Id(), companyId = company->Id(), friendId = buddy->Id();
        }
        ReleasedAll();
        auto hooked = Retrieve<THooked>(hookedId, &connector());
        auto person = Retrieve<TPerson>(personId, &connector());
        auto company = Retrieve<TCompany>(companyId, &connector());
        auto other = Create<TCompany>(&connector());
        other->SetName("Other");
        // The hook captures by reference and changes a value, a reference and a list on two
        // objects. After it runs, person's friends go from [Bob] to [person] and Employer is null.
        hooked->beforeDispose = [&] {
            company->SetName("Gone");
            person->SetAge(99);
            person->SetEmployer(nullptr);
            person->DeleteFriends(0);
            person->AddFriends(person.get());
        };
        // Bumping the stored UpdateCount makes the dispose meet a conflict without any level open.
        // Its rule edits must still be taken back.
        if (c.failed) {
            backdoor->BumpUpdateCount("Hooked", hookedId);
            EXPECT_THROW(hooked->Dispose(), kp::ConflictError);
        } else {
            connector().StartTransaction();
            hooked->Dispose();
            // The host's DeleteFriends(0) removes the self-reference the rule added. Taking back
            // the rule's removal of Bob then leaves one friend, Bob, while Friends stays marked
            // changed.
            if (c.hostEdits) {
                company->SetName("Host");
                person->SetEmployer(other.get());
                person->DeleteFriends(0);
            }
            connector().RollbackTransaction();
        }
        EXPECT_TRUE(hooked->IsPersistent());
        // Age was changed only by the rule, so every case restores 30 and clears its changed mark.
        EXPECT_EQ(person->GetAge(), 30) << "nobody changed it since";
        EXPECT_FALSE(person->IsAttributeChanged(TPerson::Attribute_Age));
        if (!c.hostEdits) {
            EXPECT_EQ(company->GetName(), "Acme");
            EXPECT_FALSE(company->IsChanged());
            EXPECT_EQ(person->GetEmployer(), company.get());
            ASSERT_EQ(person->FriendsCount(), 1);
            EXPECT_EQ(person->GetFriends(0)->Id(), friendId);
            EXPECT_FALSE(person->IsChanged());
        } else {
            EXPECT_EQ(company->GetName(), "Host");
            EXPECT_TRUE(company->IsAttributeChanged(TCompany::Attribute_Name));
            EXPECT_EQ(person->GetEmployer(), other.get());
            ASSERT_EQ(person->FriendsCount(), 1) << "the rule's removal is taken back, the host's stays";
            EXPECT_EQ(person->GetFriends(0)->Id(), friendId);
            EXPECT_TRUE(person->IsAttributeChanged(TPerson::Attribute_Friends));
            EXPECT_TRUE(person->IsAttributeChanged(TPerson::Attribute_Employer));
        }
        // The hook refers to this iteration's handles by reference, so it is cleared before they
        // are released.
        hooked->beforeDispose = nullptr;
        hooked.Reset();
        person.Reset();
        company.Reset();
        other.Reset();
    }
}

// Every test runs once against Firebird and once against the in-memory store.
INSTANTIATE_TEST_SUITE_P(Connectors, RollbackEdits, ::testing::Values(StoreKind::Firebird, StoreKind::Memory),
                         StoreName);

}  // namespace
}  // namespace kvtest
