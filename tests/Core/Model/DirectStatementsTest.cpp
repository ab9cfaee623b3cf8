// The model's direct statements (those that bypass the objects) as one table per rule: they run on
// the relational connector only, and they commit every level the caller opened, taking the
// caller's pending work with them, and leave the level as they found it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Core/Model/Clinical/Stylus.h"
#include "Core/Model/Clinical/VitalSigns.h"
#include "Core/Model/Documents/BaseDocument.h"
#include "Core/Model/Foundation/Groups.h"
#include "Core/Model/Foundation/Infrastructure.h"
#include "Core/Model/People/Entities.h"
#include "Core/Model/People/Insurance.h"
#include "Core/Model/People/People.h"
#include "Core/Model/Questionnaires/Questionnaires.h"
#include "Core/Model/Settings/OtherSettings.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each direct statement is called with the in-memory connector, and every one must throw
// InvalidTypeCast before doing any work. The correspondent entity and the questionnaire are stored
// first, so the two dispose rows run on objects that are already persistent.
TEST_F(ModelTest, DirectStatementsRunOnlyOnTheRelationalConnector) {
    constexpr kp::DateTime kDay = 46000;
    kp::MemoryConnector memory;
    auto patient = kp::Create<kv::TRespondent>(&memory);
    auto entity = kp::Create<kv::TCorrespondentEntity>(&memory);
    entity->Store();
    auto questionnaire = kp::Create<kv::TQuestionnaire>(&memory);
    questionnaire->Store();
    // Each row pairs a label with a closure that captures the locals above by reference, so the
    // table is only usable inside this test body.
    const struct {
        const char* call;
        std::function<void()> run;
    } calls[] = {
        {"TBaseMVObject::ExecuteIBScript",
         [&] { kv::TBaseMVObject::ExecuteIBScript("delete from INDEXED_DOCUMENTS;", &memory); }},
        {"TMVObjectGroupLink::DeleteAllLinks", [&] { kv::TMVObjectGroupLink::DeleteAllLinks("X", "Y", &memory); }},
        {"TCorrespondentEntity::DeleteAllDocCorrLink",
         [&] { kv::TCorrespondentEntity::DeleteAllDocCorrLink("E", &memory); }},
        {"a correspondent's dispose that drops its links", [&] { entity->Dispose(); }},
        {"TInsuranceRespondentLink::DeleteLink", [&] { kv::TInsuranceRespondentLink::DeleteLink("R1", "", &memory); }},
        {"TVitalSigns::GetLastHeight", [&] { kv::TVitalSigns::GetLastHeight(*patient, &memory); }},
        {"TVitalSigns::GetDocumentForDate", [&] { kv::TVitalSigns::GetDocumentForDate(patient.get(), &memory, kDay); }},
        {"TStylusPickListRecord::IsUniqueName",
         [&] { kv::TStylusPickListRecord::IsUniqueName("Medications", "", &memory); }},
        {"TQuestionnaire::FullSilentSQLDispose", [&] { questionnaire->FullSilentSQLDispose(); }},
    };
    // The label goes into the failure message, so a row that does not throw names its own call.
    for (const auto& c : calls) EXPECT_THROW(c.run(), kp::InvalidTypeCast) << c.call;
}

// An empty subclass gives these cases their own suite name while reusing the database fixture's db
// handle and connector().
class CommitEveryLevelTest : public ModelDatabaseTest {};

// For each rule, rows planted through a separate connection are changed by the call, and the
// result is read back through that connection. That connection only sees committed rows, so every
// check here is a check of what was committed.
TEST_F(CommitEveryLevelTest, DirectStatementsCommitEveryLevelAndLeaveTheLevelAsTheyFoundIt) {
    // One row per rule: the SQL that sets the table up, the call, the query that reads what is
    // left, and the rows that query must return.
    const struct {
        const char* call;
        std::vector<std::string> plant;  // rows written by another program first
        // Some closures ignore the connector and call the rule without one, so the rule uses its
        // default connection.
        std::function<void(kp::RelationalConnector&)> run;
        const char* remaining;  // the rows the call leaves, as another program reads them
        Rows expected;
    } cases[] = {
        {"TBaseMVObject::ExecuteIBScript",
         {"DELETE FROM INDEXED_DOCUMENTS"},
         [](kp::RelationalConnector&) {
             // Both inserts go in one script and no connector is passed; the planted DELETE
             // empties the table first, so exactly D1 and D2 remain.
             kv::TBaseMVObject::ExecuteIBScript("insert into INDEXED_DOCUMENTS (ID) values (\"D1\");\n"
                                                "insert into INDEXED_DOCUMENTS (ID) values (\"D2\");");
         },
         "SELECT ID FROM INDEXED_DOCUMENTS ORDER BY ID",
         {{"D1"}, {"D2"}}},
        {"TO2OLink::ExecuteCustomQuery, committing",
         {"DELETE FROM O2OLink"},
         [](kp::RelationalConnector& connector) {
             // The case label marks the final true as the committing form of this query.
             kv::TO2OLink::ExecuteCustomQuery("insert into O2OLink (Id, object1ID) values (\"L1\", \"A\");", &connector,
                                              true);
         },
         "SELECT Id FROM O2OLink",
         {{"L1"}}},
        {"TMVObjectGroupLink::DeleteAllLinks",
         {"INSERT INTO MVObjectGroupLink (Class, Id, UpdateCount, MVObjectId, GroupId, CreatorId) "
          "VALUES ('TMVObjectGroupLink', '1', 1, 'DOC1', 'G1', 'ANN')"},
         [](kp::RelationalConnector&) { kv::TMVObjectGroupLink::DeleteAllLinks("DOC1", "ANN"); },
         "SELECT Id FROM MVObjectGroupLink",
         {}},
        {"TCorrespondentEntity::DeleteAllDocCorrLink",
         {"DELETE FROM documentcorrespondentlink",
          "INSERT INTO documentcorrespondentlink (Id, documentid, correspondententityid) VALUES ('L1', 'D', 'E')",
          "INSERT INTO documentcorrespondentlink (Id, documentid, correspondententityid) VALUES ('L2', 'D', 'E')",
          "INSERT INTO documentcorrespondentlink (Id, documentid, correspondententityid) VALUES ('L3', 'D', 'OTHER')"},
         [](kp::RelationalConnector& connector) { kv::TCorrespondentEntity::DeleteAllDocCorrLink("E", &connector); },
         "SELECT Id FROM documentcorrespondentlink ORDER BY Id",
         {{"L3"}}},
        {"TCorrespondentEntity.DeleteAllDocLink",
         {"DELETE FROM documentcorrespondentlink",
          "INSERT INTO documentcorrespondentlink (Id, documentid, correspondententityid) VALUES ('L4', 'D', 'E2')",
          "INSERT INTO documentcorrespondentlink (Id, documentid, correspondententityid) VALUES ('L5', 'D', 'OTHER')"},
         [](kp::RelationalConnector& connector) {
             // The entity is never stored; only its id is set, so the statement acts on link rows
             // by that id. L4, which names E2, goes and L5 stays.
             auto entity = kp::Create<kv::TCorrespondentEntity>(&connector);
             entity->SetId("E2");
             entity->DeleteAllDocLink();
         },
         "SELECT Id FROM documentcorrespondentlink ORDER BY Id",
         {{"L5"}}},
        {"TBaseDocument::DeleteAllDocCorrLink",
         {"DELETE FROM documentcorrespondentlink",
          "INSERT INTO documentcorrespondentlink (Id, documentid, respondentid) VALUES ('Q', 'DOC', 'PATIENT')",
          "INSERT INTO documentcorrespondentlink (Id, documentid, respondentid) VALUES ('K', 'keep', 'keep')"},
         [](kp::RelationalConnector& connector) { kv::TBaseDocument::DeleteAllDocCorrLink("DOC", "PATIENT", &connector); },
         "SELECT Id FROM documentcorrespondentlink",
         {{"K"}}},
        {"TFileToNotCompress::DeleteAllFilesExt",
         {"INSERT INTO FileToNotCompress (Class, Id, UpdateCount, FileExt) VALUES ('TFileToNotCompress', 'X', 1, '.gz')"},
         [](kp::RelationalConnector& connector) {
             // A row is stored through the object and a planted row 'X' already exists;
             // DeleteAllFilesExt removes both, which is why the expected result is empty.
             auto file = kp::Create<kv::TFileToNotCompress>(&connector);
             file->SetFileExt(".png");
             file->Store();
             kv::TFileToNotCompress::DeleteAllFilesExt();
             // The object still reports itself persistent although its row is gone, because the
             // statement bypasses the objects.
             EXPECT_TRUE(file->IsPersistent()) << "objects in memory are not told";
         },
         "SELECT Id FROM FileToNotCompress",
         {}},
    };
    // Outside a transaction a rule commits its own work and leaves none open, so the host's next
    // store commits at once; inside the host's levels it commits them all and opens as many again.
    for (const int hostLevels : {2, 0}) {
        // Every case runs first inside two host levels and then outside any transaction; the
        // DELETEs in each plant list reset the table between the two passes.
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.call) + (hostLevels ? ", inside two levels of the host" : ", outside a transaction"));
            // Planted through db, the other connection, so these rows are committed before the
            // connector under test sees them.
            for (const std::string& sql : c.plant) db->Execute(sql);
            // Nested levels opened on the connector under test; the rule must leave the same count
            // open afterwards.
            for (int level = 0; level < hostLevels; ++level) connector().StartTransaction();
            // Inside open levels this store is not committed, so only a commit made by the rule
            // can make it visible to db. With no level open it commits by itself.
            auto pending = kp::Create<kv::TEntityLocalName>();
            pending->SetName("written by the caller, not yet committed");
            pending->Store();

            c.run(connector());
            // db reads through its own transaction, so rows still pending on the connector would
            // not appear.
            EXPECT_EQ(db->Select(c.remaining), c.expected) << "committed: another transaction sees it";
            EXPECT_EQ(db->Select("SELECT Name FROM EntityLocalName WHERE Id = ?", {pending->Id()}),
                      (Rows{{"written by the caller, not yet committed"}}))
                << "the caller's pending work is committed too";
            EXPECT_EQ(connector().TransactionLevel(), hostLevels) << "the level as the rule found it";

            auto next = kp::Create<kv::TEntityLocalName>();
            next->SetName("stored after the rule");
            next->Store();
            // With two levels open again, the store stays pending and db sees 0 rows; with none
            // open, the store commits at once and db sees 1.
            EXPECT_EQ(db->Select("SELECT Name FROM EntityLocalName WHERE Id = ?", {next->Id()}).size(),
                      hostLevels == 0 ? 1u : 0u)
                << "the host's next store commits only when the host has no level open";
            while (connector().InTransaction()) connector().CommitTransaction();
            EXPECT_EQ(db->Select("SELECT Name FROM EntityLocalName WHERE Id = ?", {next->Id()}).size(), 1u);
        }
    }
}

}  // namespace
}  // namespace kvtest
