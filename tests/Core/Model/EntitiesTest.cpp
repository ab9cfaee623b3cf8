/*
 * Tests how disposing a correspondent, a plain entity or an image library removes the rows that
 * point at it in the relational database of ModelDatabaseTest. The fixture writes address-book
 * entries and document links straight into their tables with SQL, as another program would, and
 * reads them back sorted by Id. Each test calls Dispose and compares the ids that remain. A second
 * pass, a host transaction or a memory connector covers the cases where the outcome depends on a
 * switch or on the connector kind.
 */
#include "Core/Model/People/Entities.h"

#include <gtest/gtest.h>

#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

using kv::TCorrespondentEntity;
using Rows = std::vector<std::vector<std::string>>;

class EntityTest : public ModelDatabaseTest {
protected:
    // Address-book entries and document links of an entity, as another program writes them.
    void AddBookEntries(const std::string& entityId, std::initializer_list<const char*> ids) {
        // Each id becomes one CorrespondentInfo row owned by entityId. Both values are bound as
        // parameters, so any characters in them are stored unchanged.
        for (const char* id : ids)
            db->Execute("INSERT INTO CorrespondentInfo (Class, Id, UpdateCount, EntityClass, EntityId) "
                        "VALUES ('TCorrespondentInfo', ?, 1, 'TCorrespondentEntity', ?)",
                        {id, entityId});
    }
    void AddDocumentLinks(const std::string& entityId, std::initializer_list<const char*> ids) {
        for (const char* id : ids)
            db->Execute("INSERT INTO documentcorrespondentlink (Id, documentid, correspondententityid) VALUES (?, 'D', ?)",
                        {id, entityId});
    }
    // Both readers sort by Id, so a result can be compared whole against a literal Rows list.
    Rows BookEntries() { return db->Select("SELECT Id FROM CorrespondentInfo ORDER BY Id"); }
    Rows DocumentLinks() { return db->Select("SELECT Id FROM documentcorrespondentlink ORDER BY Id"); }
};

TEST_F(EntityTest, ACorrespondentTakesItsBookEntriesAndDocumentLinks) {
    for (bool keep : {false, true}) {
        // The tables are emptied at the top of each pass. Otherwise the first pass's B9 and L9
        // rows would still be there when the second pass inserts the same ids.
        db->Execute("DELETE FROM CorrespondentInfo");
        db->Execute("DELETE FROM documentcorrespondentlink");
        auto entity = kp::Create<TCorrespondentEntity>();
        entity->Store();
        AddBookEntries(entity->Id(), {"B1", "B2", "B3"});
        AddBookEntries("SOMEONE-ELSE", {"B9"});
        AddDocumentLinks(entity->Id(), {"L1", "L2"});
        AddDocumentLinks("SOMEONE-ELSE", {"L9"});
        // With keep false, the dispose removes this entity's links as well as its book entries.
        // With keep true, L1 and L2 survive next to L9. The entity's book entries go in both
        // passes, and the rows of SOMEONE-ELSE stay.
        entity->SetKeepDocumentLinks(keep);
        entity->Dispose();
        EXPECT_EQ(BookEntries(), (Rows{{"B9"}})) << "keep=" << keep << " (committed, as another program sees it)";
        EXPECT_EQ(DocumentLinks(), keep ? (Rows{{"L1"}, {"L2"}, {"L9"}}) : (Rows{{"L9"}})) << "keep=" << keep;
        EXPECT_EQ(db->Count("CorrespondentEntity"), 0);
    }
}

// The statements commit everything and leave a new transaction; a host that brackets the dispose
// in a level of its own still closes that level itself, and what the rules committed stays.
TEST_F(EntityTest, ADisposeInsideTheHostsLevelLeavesTheLevelToTheHost) {
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "host commits" : "host rolls back");
        auto entity = kp::Create<TCorrespondentEntity>();
        entity->Store();
        AddBookEntries(entity->Id(), {"B1"});
        AddDocumentLinks(entity->Id(), {"L1"});
        connector().StartTransaction();
        entity->Dispose();
        // Level 1 after the dispose means its statements left no nested level open. The host's
        // single Commit or Rollback below therefore brings InTransaction to false.
        EXPECT_EQ(connector().TransactionLevel(), 1);
        EXPECT_TRUE(connector().GetTransaction().InTransaction());
        if (commit)
            EXPECT_NO_THROW(connector().CommitTransaction());
        else
            EXPECT_NO_THROW(connector().RollbackTransaction());
        EXPECT_FALSE(connector().InTransaction());
        EXPECT_EQ(BookEntries(), Rows{});
        EXPECT_EQ(DocumentLinks(), Rows{});
        EXPECT_EQ(db->Count("CorrespondentEntity"), 0);
    }
}

TEST_F(EntityTest, EveryEntityTakesItsBookEntriesOnlyOnTheRelationalConnector) {
    auto entity = kp::Create<kv::TEntity>();
    entity->Store();
    AddBookEntries(entity->Id(), {"B1"});
    AddDocumentLinks(entity->Id(), {"L1"});
    entity->Dispose();
    EXPECT_EQ(BookEntries(), Rows{});
    EXPECT_EQ(DocumentLinks(), (Rows{{"L1"}})) << "only a correspondent has document links to remove";

    // The relational row B2 carries the same id as the memory-connector entity. It stays, because
    // this dispose does not reach the relational tables. Keeping document links leaves only the
    // book-entry removal in play.
    kp::MemoryConnector memory;
    auto elsewhere = kp::Create<TCorrespondentEntity>(&memory);
    elsewhere->SetId("SAME-ID");
    elsewhere->SetKeepDocumentLinks(true);
    elsewhere->Store();
    AddBookEntries("SAME-ID", {"B2"});
    EXPECT_NO_THROW(elsewhere->Dispose());
    EXPECT_EQ(BookEntries(), (Rows{{"B2"}}));
}

TEST_F(EntityTest, IdentifiersCannotChangeTheStatements) {
    // The id holds double quotes placed to close a quoted literal and add a comparison. The
    // dispose must still remove only B2, the row under this exact id, and leave VICTIM's B1 and
    // L1.
    const std::string hostile = "X\" or \"\"=\"";
    AddBookEntries("VICTIM", {"B1"});
    AddDocumentLinks("VICTIM", {"L1"});
    AddBookEntries(hostile, {"B2"});
    auto entity = kp::Create<TCorrespondentEntity>();
    entity->SetId(hostile);
    entity->Store();
    entity->Dispose();
    // A single-quoted id with a trailing comment marker matches no link, so L1 survives too.
    TCorrespondentEntity::DeleteAllDocCorrLink("' or 1=1 --");
    EXPECT_EQ(BookEntries(), (Rows{{"B1"}}));
    EXPECT_EQ(DocumentLinks(), (Rows{{"L1"}}));
}

TEST_F(EntityTest, ContainerNamesAndTheCorrespondentViewOfAnEntity) {
    auto correspondent = kp::Create<TCorrespondentEntity>();
    auto home = kp::Create<kv::THomeEntity>();
    home->SetContainerName("HOME-KEYS");
    auto company = kp::Create<kv::TEntity>();
    company->SetContainerName("COMPANY-KEYS");
    auto plain = kp::Create<kv::TBaseEntity>();
    EXPECT_EQ(correspondent->GetContainerName(), "");
    EXPECT_EQ(plain->GetContainerName(), "");
    // Through a TBaseEntity pointer, the home and company entities still report their own
    // container names. A correspondent and a bare TBaseEntity report an empty one.
    kv::TBaseEntity* asBase = home.get();
    EXPECT_EQ(asBase->GetContainerName(), "HOME-KEYS");
    asBase = company.get();
    EXPECT_EQ(asBase->GetContainerName(), "COMPANY-KEYS");

    auto host = kp::Create<kv::THost>();
    company->SetName("Clinic of the North");
    company->SetFirstName("F");
    company->SetLastName("L");
    company->SetMI("M");
    // The explicit length 2 keeps the leading zero byte, so the view must copy the key by length.
    company->SetExPublicKey(std::string("\0\1", 2));
    company->AddHosts(host.get());
    const int holds = company->HoldCount();
    {
        auto view = company->GetAsCorrespondent();
        EXPECT_EQ(company->HoldCount(), holds + 1);
        EXPECT_EQ(view->Id(), company->Id());
        EXPECT_EQ(view->Name(), "Clinic of the North");
        EXPECT_EQ(view->FirstName(), "F");
        EXPECT_EQ(view->LastName(), "L");
        EXPECT_EQ(view->MI(), "M");
        EXPECT_EQ(view->ContainerName(), "COMPANY-KEYS");
        EXPECT_EQ(view->ExPublicKey(), std::string("\0\1", 2));
        EXPECT_EQ(view->HostCount(), 1);
        EXPECT_EQ(view->Hosts(0), host.get());
        EXPECT_FALSE(view->IsPersistent());
        host->Store();
        // Storing the view writes through to the company. The company becomes persistent, and its
        // container name lands in the HomeEntity row checked below.
        view->Store(kp::ConflictAction::Fail);
        EXPECT_TRUE(company->IsPersistent());
    }
    EXPECT_EQ(company->HoldCount(), holds);
    EXPECT_EQ(correspondent->GetAsCorrespondent()->ContainerName(), "");
    EXPECT_EQ(db->Select("SELECT ContainerName FROM HomeEntity WHERE Id = ?", {company->Id()}), (Rows{{"COMPANY-KEYS"}}));
}

TEST_F(EntityTest, ALibraryDisposesEachOfItsPicturesOnce) {
    auto library = kv::TImageLibrary::CreateUserLibrary();
    EXPECT_FALSE(library->GetIsMain());
    auto first = kp::Create<kv::TIdentImage>();
    auto second = kp::Create<kv::TIdentImage>();
    auto unstored = kp::Create<kv::TIdentImage>();
    first->SetUsed(true);
    first->Store();
    second->Store();
    // first is added twice and unstored is never stored, yet the dispose must handle each picture
    // once without failing. first is marked used and is removed all the same.
    for (kv::TIdentImage* picture : {first.get(), second.get(), first.get(), unstored.get()}) library->AddPictures(picture);
    library->Store();
    auto kept = kp::Create<kv::TIdentImage>();
    kept->Store();

    // kept is stored but not in the library, so it is the only IdentImage row expected to remain.
    library->Dispose();
    EXPECT_EQ(db->Select("SELECT Id FROM IdentImage"), (Rows{{kept->Id()}}));
    EXPECT_FALSE(first->IsPersistent());
    EXPECT_FALSE(second->IsPersistent());
    EXPECT_EQ(library->PictureCount(), 4) << "the pictures stay in the list";
    EXPECT_EQ(db->Count("ImageLibrary"), 0);
}

}  // namespace
}  // namespace kvtest
