// The model's direct statements (those that bypass the objects) as one table per rule: they run on
// the relational connector only, and they commit every level the caller opened and leave one new
// transaction, taking the caller's pending work with them.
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

TEST_F(ModelTest, DirectStatementsRunOnlyOnTheRelationalConnector) {
    constexpr kp::DateTime kDay = 46000;
    kp::MemoryConnector memory;
    auto patient = kp::Create<kv::TRespondent>(&memory);
    auto entity = kp::Create<kv::TCorrespondentEntity>(&memory);
    entity->Store();
    auto questionnaire = kp::Create<kv::TQuestionnaire>(&memory);
    questionnaire->Store();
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
    for (const auto& c : calls) EXPECT_THROW(c.run(), kp::InvalidTypeCast) << c.call;
}

class CommitEveryLevelTest : public ModelDatabaseTest {};

TEST_F(CommitEveryLevelTest, DirectStatementsCommitEveryLevelAndLeaveOneTransactionOpen) {
    const struct {
        const char* call;
        std::vector<std::string> plant;  // rows written by another program first
        std::function<void(kp::RelationalConnector&)> run;
        const char* remaining;  // the rows the call leaves, as another program reads them
        Rows expected;
    } cases[] = {
        {"TBaseMVObject::ExecuteIBScript",
         {},
         [](kp::RelationalConnector&) {
             kv::TBaseMVObject::ExecuteIBScript("insert into INDEXED_DOCUMENTS (ID) values (\"D1\");\n"
                                                "insert into INDEXED_DOCUMENTS (ID) values (\"D2\");");
         },
         "SELECT ID FROM INDEXED_DOCUMENTS ORDER BY ID",
         {{"D1"}, {"D2"}}},
        {"TO2OLink::ExecuteCustomQuery, committing",
         {},
         [](kp::RelationalConnector& connector) {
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
             auto file = kp::Create<kv::TFileToNotCompress>(&connector);
             file->SetFileExt(".png");
             file->Store();
             kv::TFileToNotCompress::DeleteAllFilesExt();
             EXPECT_TRUE(file->IsPersistent()) << "objects in memory are not told";
         },
         "SELECT Id FROM FileToNotCompress",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        for (const std::string& sql : c.plant) db->Execute(sql);
        connector().StartTransaction();
        connector().StartTransaction();
        ASSERT_EQ(connector().TransactionLevel(), 2);
        auto pending = kp::Create<kv::TEntityLocalName>();
        pending->SetName("written by the caller, not yet committed");
        pending->Store();

        c.run(connector());
        EXPECT_EQ(db->Select(c.remaining), c.expected) << "committed: another transaction sees it";
        EXPECT_EQ(db->Select("SELECT Name FROM EntityLocalName WHERE Id = ?", {pending->Id()}),
                  (Rows{{"written by the caller, not yet committed"}}))
            << "the caller's pending work is committed too";
        EXPECT_EQ(connector().TransactionLevel(), 1) << "left inside one new transaction";
        EXPECT_TRUE(connector().GetTransaction().InTransaction());
        connector().CommitTransaction();
    }
}

}  // namespace
}  // namespace kvtest
