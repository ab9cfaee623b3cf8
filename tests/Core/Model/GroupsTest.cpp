/*
 * Tests TMVObjectGroupLink's bulk removal of one creator's group links, its typed reference
 * accessors, and the TDeletedObject tombstone. The fixture writes link rows with SQL and reads the
 * remaining link ids sorted, so each check compares one id list. Disposals run inside a host
 * transaction to show the level is left to the host. Tombstones are read back through a fresh
 * connection or a memory connector to check how they are dated.
 */
#include "Core/Model/Foundation/Groups.h"

#include <gtest/gtest.h>

#include "Core/Model/People/People.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

class GroupLinkTest : public ModelDatabaseTest {
protected:
    // Values are bound as parameters, so any characters are stored unchanged. CreatorId is the
    // user whose links a removal may take.
    void AddLink(const std::string& id, const std::string& object, const std::string& group, const std::string& creator) {
        db->Execute("INSERT INTO MVObjectGroupLink (Class, Id, UpdateCount, MVObjectId, GroupId, CreatorId) "
                    "VALUES ('TMVObjectGroupLink', ?, 1, ?, ?, ?)",
                    {id, object, group, creator});
    }
    std::vector<std::string> RemainingLinks() {
        std::vector<std::string> ids;
        for (const auto& row : db->Select("SELECT Id FROM MVObjectGroupLink ORDER BY Id")) ids.push_back(row[0]);
        return ids;
    }
};

TEST_F(GroupLinkTest, RemovesOneUsersLinksToAndFromTheObject) {
    AddLink("1-INTO-GROUP", "DOC1", "G1", "ANN");
    AddLink("2-OBJECT", "G1", "G2", "ANN");
    AddLink("3-OTHER-USER", "DOC1", "G1", "BOB");
    AddLink("4-OTHER-GROUP", "DOC2", "G2", "ANN");
    // This removes ANN's links where G1 is the group (link 1) or the linked object (link 2). BOB's
    // link and ANN's link between DOC2 and G2 stay.
    kv::TMVObjectGroupLink::DeleteAllLinks("G1", "ANN", &connector());
    EXPECT_EQ(RemainingLinks(), (std::vector<std::string>{"3-OTHER-USER", "4-OTHER-GROUP"}));
}

// The host brackets its work in a level of its own; disposing objects inside it removes the
// current user's links (which commits everything, as the model states) and leaves the host's
// level for its own closing call.
TEST_F(GroupLinkTest, DisposalInsideTheHostsLevelLeavesTheLevelToTheHost) {
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "host commits" : "host rolls back");
        auto user = kp::Create<kv::TCreator>();
        user->Store();
        // The current creator decides whose links a dispose removes. It is reset to nullptr at the
        // end of each pass.
        kv::SetCurrentCreator(user.get());
        auto first = kp::Create<TSample>();
        auto second = kp::Create<TSample>();
        first->Store();
        second->Store();
        AddLink("L1-" + first->Id(), first->Id(), "G1", user->Id());
        // first is linked as an object into G1, and second appears as the group. Both links are
        // the user's and both go, while L3 belongs to another creator and stays.
        AddLink("L2-" + second->Id(), "G1", second->Id(), user->Id());
        AddLink("L3-" + first->Id(), first->Id(), "G1", "SOMEONE-ELSE");

        connector().StartTransaction();
        first->Dispose();
        second->Dispose();
        EXPECT_EQ(connector().TransactionLevel(), 1) << "the host's level";
        EXPECT_TRUE(connector().GetTransaction().InTransaction());
        if (commit)
            EXPECT_NO_THROW(connector().CommitTransaction());
        else
            EXPECT_NO_THROW(connector().RollbackTransaction());
        EXPECT_FALSE(connector().InTransaction());
        EXPECT_EQ(db->Select("SELECT Id FROM Sample WHERE Id IN (?, ?)", {first->Id(), second->Id()}).size(), 0u)
            << "the disposals were committed with the link removal";
        EXPECT_EQ(RemainingLinks(), std::vector<std::string>{"L3-" + first->Id()});
        kv::SetCurrentCreator(nullptr);
        // Emptying the link table keeps this pass's L3 out of the next pass's expected list.
        db->Execute("DELETE FROM MVObjectGroupLink");
    }
}

TEST_F(GroupLinkTest, IdentifiersWithQuotesCannotChangeTheStatement) {
    const std::string hostile[] = {"A\"B", "O'Brien", "\" or 1=1 --", "x\") or (1=1) or (\"1\"=\"1"};
    int n = 0;
    for (const std::string& id : hostile) {
        // H rows use the id as both object and creator, so each removal takes its H row. K rows
        // share the creator but link KEEP into G, so neither id matches and they stay.
        AddLink("H" + std::to_string(n), id, "G", id);
        AddLink("K" + std::to_string(n), "KEEP", "G", id);
        ++n;
    }
    AddLink("Z-PLAIN", "PLAIN", "G", "ANN");
    for (const std::string& id : hostile) kv::TMVObjectGroupLink::DeleteAllLinks(id, id, &connector());
    EXPECT_EQ(RemainingLinks(), (std::vector<std::string>{"K0", "K1", "K2", "K3", "Z-PLAIN"}));
}

TEST_F(GroupLinkTest, ReferencesReadAsTheirDeclaredClass) {
    auto group = kp::Create<kv::TBaseGroup>();
    auto main = kp::Create<kv::TBaseGroup>();
    group->SetMainGroup(main.get());
    group->SetName("Inbox");
    group->Store();
    auto link = kp::Create<kv::TMVObjectGroupLink>();
    link->SetGroup(group.get());
    link->SetMVObject(main.get());
    EXPECT_EQ(link->GetGroup(), group.get());
    EXPECT_EQ(link->GetMVObject(), main.get());

    auto item = kp::Create<TItem>();
    // The generic setter puts a TItem into MainGroup. Reading it back through the typed getter
    // raises InvalidTypeCast.
    group->SetReferencedObject(kv::TBaseGroup::Attribute_MainGroup, item.get());
    EXPECT_THROW(group->GetMainGroup(), kp::InvalidTypeCast);
}

class DeletedObjectTest : public ModelDatabaseTest {};

TEST_F(DeletedObjectTest, CreateStoresTheObjectsIdentityAndAddKeepsTheFirstTombstone) {
    auto sample = kp::Create<TSample>();
    // Create stores the tombstone at once under the sample's id and class name, with a positive
    // stamp.
    auto tombstone = kv::TDeletedObject::Create(*sample);
    EXPECT_EQ(tombstone->Id(), sample->Id());
    EXPECT_EQ(tombstone->GetObjectClassName(), "TSample");
    EXPECT_TRUE(tombstone->IsPersistent());
    EXPECT_GT(tombstone->GetLastUpdated(), 0.0);
    tombstone.Reset();

    // Moving the stored stamp back lets the check below tell whether Add overwrote it.
    db->Execute("UPDATE TDeletedObject SET LastUpdated = '2001-02-03 04:05:06' WHERE Id = ?", {sample->Id()});
    // Add on an existing tombstone returns true but keeps the single row and its first time.
    EXPECT_TRUE(kv::TDeletedObject::Add(*sample));
    EXPECT_EQ(db->Count("TDeletedObject"), 1);
    auto kept = kp::Retrieve<kv::TDeletedObject>(sample->Id());
    ASSERT_TRUE(kept);
    // The expected value is the day number plus the time as a fraction of a day: 4*3600+5*60+6 =
    // 14706 s, and 14706/86400 ≈ 0.17021.
    EXPECT_NEAR(kept->GetLastUpdated(), 36925 + (4 * 3600 + 5 * 60 + 6) / 86400.0, 1e-6)
        << "the first deletion time stays";
}

// The stamp is set explicitly, not by the attribute change: a tombstone left while a rule suppresses
// stamps is still dated now (undated, the next document dispose would purge it at once), on a
// tombstone read back by a connection of its own too.
TEST_F(DeletedObjectTest, AddDatesTheTombstoneNowWhileStampsAreSuppressed) {
    auto sample = kp::Create<TSample>();
    const double before = kv::LocalNow();
    // The switch is cleared right after Add so that later tests stamp normally.
    kv::ModelSwitches().SuppressLastUpdatedStamp = true;
    const bool added = kv::TDeletedObject::Add(*sample);
    kv::ModelSwitches().SuppressLastUpdatedStamp = false;
    EXPECT_TRUE(added);
    // A fresh connection reads the stamp from the stored row rather than the object Add made.
    kp::RelationalConnector fresh(db->Database());
    auto tombstone = kp::Retrieve<kv::TDeletedObject>(sample->Id(), &fresh);
    ASSERT_TRUE(tombstone);
    EXPECT_GE(tombstone->GetLastUpdated(), before - 1.0 / 86400);
    EXPECT_LE(tombstone->GetLastUpdated(), kv::LocalNow() + 1.0 / 86400);
}

TEST_F(ModelTest, DeletedObjectAddStampsTheDeletionTime) {
    // On a memory connector, Add also stores and dates the tombstone and records the class name.
    kp::MemoryConnector memory;
    auto sample = kp::Create<TSample>(&memory);
    const double before = kv::LocalNow();
    EXPECT_TRUE(kv::TDeletedObject::Add(*sample));
    auto tombstone = kp::Retrieve<kv::TDeletedObject>(sample->Id(), &memory);
    ASSERT_TRUE(tombstone);
    EXPECT_GE(tombstone->GetLastUpdated(), before - 1.0 / 86400);
    EXPECT_EQ(tombstone->GetObjectClassName(), "TSample");
}

}  // namespace
}  // namespace kvtest
