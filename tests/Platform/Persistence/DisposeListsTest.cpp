// Rules of a dispose that walk or edit lists: they see what the object held, read or not, and a
// dispose that fails or is rolled back leaves every list as it was.
#include "tests/Platform/Persistence/PersistenceFixture.h"

namespace kvtest {
namespace {

using kp::Create;
using kp::Handle;
using kp::Retrieve;

// memberIds gathers the Ids from every StoreClub call, so a test that stores more than one club
// clears it first.
class DisposeLists : public BothConnectors {
protected:
    // A stored club with two members and two cards; nothing of it stays in memory.
    std::string StoreClub() {
        // The club is held only by this handle. The member and card handles end with each loop
        // pass, so resetting club empties the cache.
        auto club = Create<TClub>(&connector());
        club->SetName("Chess");
        for (const char* name : {"Ann", "Bob"}) {
            auto member = Create<TMember>(&connector());
            member->SetName(name);
            // Each member refers to the club and also sits in its Members list. Both directions
            // are written, so dispose has link rows to remove.
            member->SetClub(club.get());
            member->Store();
            club->AddMembers(member.get());
            memberIds.push_back(member->Id());
        }
        for (const char* number : {"1", "2"}) {
            auto card = Create<TPhone>(&connector());
            card->SetNumber(number);
            card->Store();
            club->AddCards(card.get());
        }
        club->Store();
        const std::string id = club->Id();
        club.Reset();
        EXPECT_EQ(connector().CachedCount(), 0u) << "the next retrieve reads the rows";
        return id;
    }
    std::vector<std::string> memberIds;
};

// The club comes back from its row with no list read yet. The dispose rule still counts both
// cards, so it must load the list before the link rows are deleted.
TEST_P(DisposeLists, ARuleAfterTheLinkRowsAreGoneSeesTheListOfAFreshlyRetrievedObject) {
    const std::string id = StoreClub();
    auto club = Retrieve<TClub>(id, &connector());
    club->Dispose();
    EXPECT_EQ(club->cardsSeenOnDispose, 2);
    EXPECT_EQ(backdoor->RowCount("Phone"), 0) << "the cards went with the club";
    EXPECT_TRUE(backdoor->Links("Club_Cards").empty());
    EXPECT_TRUE(backdoor->Links("Club_Members").empty());
}

TEST_P(DisposeLists, AFailedOrRolledBackDisposeLeavesTheListsAsTheyWere) {
    struct Case {
        const char* name;
        std::function<void(Backdoor&, kp::Connector&, TMember&)> dispose;
    };
    const Case cases[] = {
        {"the dispose meets a conflict",
         [](Backdoor& b, kp::Connector&, TMember& member) {
             // Raising the row's update count puts the member behind the database, so its dispose
             // finds a conflict and throws.
             b.BumpUpdateCount("Member", member.Id());
             EXPECT_THROW(member.Dispose(), kp::ConflictError);
         }},
        {"the host rolls the dispose back",
         [](Backdoor&, kp::Connector& connector, TMember& member) {
             connector.StartTransaction();
             member.Dispose();
             connector.RollbackTransaction();
         }},
        {"the host rolls back an enclosing level",
         [](Backdoor&, kp::Connector& connector, TMember& member) {
             // The inner commit only hands the dispose to the outer level. Rolling that level back
             // must undo it as if it had never run.
             connector.StartTransaction();
             connector.StartTransaction();
             member.Dispose();
             connector.CommitTransaction();
             connector.RollbackTransaction();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memberIds.clear();
        const std::string id = StoreClub();
        auto member = Retrieve<TMember>(memberIds[0], &connector());
        // The club is reached through the member's reference and held here, so it stays in memory
        // while the dispose fails or is undone.
        Handle<TClub> club(member->GetClub());
        ASSERT_TRUE(club);
        c.dispose(*backdoor, connector(), *member);
        EXPECT_TRUE(member->IsPersistent());
        ASSERT_EQ(club->MembersCount(), 2);
        EXPECT_EQ(club->GetMembers(0), member.get());
        // The list must hold both members again without being marked changed. The store below
        // therefore writes nothing, and the row's update count stays the same.
        EXPECT_FALSE(club->IsAttributeChanged(TClub::Attribute_Members));
        EXPECT_FALSE(club->IsChanged());
        const std::string count = backdoor->Text("Club", id, "UpdateCount");
        club->Store();
        EXPECT_EQ(backdoor->Text("Club", id, "UpdateCount"), count) << "nothing to write";
        int links = 0;
        // Only the link rows whose parent is this club are counted, since the Ids are cleared per
        // case while earlier clubs' rows remain.
        for (const LinkRowView& row : backdoor->Links("Club_Members")) links += row.parentId == id;
        EXPECT_EQ(links, 2);
        // Disposed for good (over the other writer's change), the member leaves the list, and the
        // club's next store says so.
        member->Dispose(kp::ConflictAction::Ignore);
        // A dispose that succeeds takes the member out of the club's list in memory. The link row
        // goes only when the club is stored.
        EXPECT_EQ(club->MembersCount(), 1);
        club->Store();
        links = 0;
        for (const LinkRowView& row : backdoor->Links("Club_Members")) links += row.parentId == id;
        EXPECT_EQ(links, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Connectors, DisposeLists, ::testing::Values(StoreKind::Firebird, StoreKind::Memory),
                         StoreName);

}  // namespace
}  // namespace kvtest
