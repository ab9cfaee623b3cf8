/*
 * Tests the model's infrastructure records against a real database. It covers records that exist
 * once with the fixed Id "1", the defaults of new security data, and round trips of plain records.
 * For the transit log it covers the supersede rule, which marks older entries of the same
 * transmission deleted when a new status is set, the logging of deletion marks, and the removal of
 * mailbox rows on disposal. For TO2OLink it covers the custom-script runner, with its commit,
 * transaction-level and error-message rules. TransitLogTest writes its rows directly through SQL,
 * so the entry under test starts as already stored. It reads the deletion marks back through SQL
 * to see what was committed.
 */
#include "Core/Model/Foundation/Infrastructure.h"

#include <gtest/gtest.h>

#include "Core/Model/Settings/ServerOptions.h"
#include "tests/Core/Model/ModelChecks.h"
#include "tests/Core/Model/ModelFixture.h"
#include "tests/fixtures/TempFolder.h"

namespace kvtest {
namespace {

using kv::TTransitLog;

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Restarts the search one character after each match, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// ---- singletons and defaults ---------------------------------------------------------------

class RecordsTest : public ModelDatabaseTest {};

TEST_F(RecordsTest, VersionAndServerStatusExistOncePerDatabase) {
    // Both records always get the Id "1", so a database can hold only one of each.
    auto version = kp::Create<kv::TVersion>();
    EXPECT_EQ(version->Id(), "1");
    version->SetData("5.2");
    version->Store();
    auto second = kp::Create<kv::TVersion>();
    EXPECT_EQ(second->Id(), "1");
    // Storing a second TVersion meets the row already stored under the same Id and throws instead
    // of overwriting it.
    EXPECT_THROW(second->Store(), kp::ConflictError) << "a second one meets the first";

    auto status = kp::Create<kv::TOfficeServerStatus>();
    EXPECT_EQ(status->Id(), "1");
    status->SetStatus(3);
    status->Store();
    EXPECT_EQ(db->Select("SELECT Status FROM OfficeServerStatus WHERE Id = '1'")[0][0], "3");
}

TEST_F(RecordsTest, SecurityDataDefaultsApplyToEveryNewRecordOnly) {
    auto made = kp::Create<kv::TSecurityData>();
    // Retrieve of an unknown Id with the third argument set still yields an object, and that
    // object gets the same defaults as a freshly created one.
    auto missing = kp::Retrieve<kv::TSecurityData>("MISSING", nullptr, true);
    for (kv::TSecurityData* data : {made.get(), missing.get()}) {
        EXPECT_EQ(data->GetFirstFiboMember(), 1);
        EXPECT_EQ(data->GetSecondFiboMember(), 1);
        EXPECT_EQ(data->GetProgressIteration(), 0);
        EXPECT_EQ(data->GetFreeMistakeCount(), 0);
    }
    made->SetFirstFiboMember(8);
    made->SetSecondFiboMember(13);
    made->SetProgressIteration(5);
    auto used = kp::Create<kv::TSimpleString>();
    used->SetValue("answer 1");
    // The used answers are a list of TSimpleString objects, read back below by count and index.
    made->AddUsedAnswersID(used.get());
    made->Store();
    const std::string id = made->Id();
    // The handles are released before reloading, so the values checked below come through Retrieve
    // by Id.
    made.Reset();
    used.Reset();

    auto loaded = kp::Retrieve<kv::TSecurityData>(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetFirstFiboMember(), 8) << "a stored record keeps its values";
    EXPECT_EQ(loaded->GetSecondFiboMember(), 13);
    EXPECT_EQ(loaded->GetProgressIteration(), 5);
    ASSERT_EQ(loaded->UsedAnswersIDCount(), 1);
    EXPECT_EQ(loaded->GetUsedAnswersID(0)->GetValue(), "answer 1");
}

TEST_F(RecordsTest, PlainRecordsStoreAndLoadTheirAttributes) {
    auto host = kp::Create<kv::THost>();
    host->SetComputerName("WS-01");
    host->SetIPAddress("10.1.2.3");
    host->Store();
    auto current = kp::Create<kv::TCurrentHost>();
    current->SetHost(host.get());
    current->Store();
    auto export_ = kp::Create<kv::TMVExportTransaction>();
    export_->SetAmount(1234567);  // 123.4567
    export_->SetRespondentDFIAccountNumber("0042");
    export_->Store();
    auto key = kp::Create<kv::TSecurityKey>();
    // Three bytes with an embedded NUL. The read-back must keep all three, not stop at the NUL.
    key->SetKeyValue(std::string("k\0y", 3));
    key->Store();
    const std::string currentId = current->Id(), exportId = export_->Id(), keyId = key->Id(), hostId = host->Id();
    host.Reset();
    current.Reset();
    export_.Reset();
    key.Reset();

    auto loadedCurrent = kp::Retrieve<kv::TCurrentHost>(currentId);
    ASSERT_TRUE(loadedCurrent && loadedCurrent->GetHost());
    EXPECT_EQ(loadedCurrent->GetHost()->Id(), hostId);
    EXPECT_EQ(loadedCurrent->GetHost()->GetComputerName(), "WS-01");
    EXPECT_EQ(kp::Retrieve<kv::TMVExportTransaction>(exportId)->GetAmount(), 1234567);
    EXPECT_EQ(kp::Retrieve<kv::TSecurityKey>(keyId)->GetKeyValue(), std::string("k\0y", 3));
}

TEST_F(RecordsTest, EveryAttributeOfThePlainRecordsReadsBack) {
    auto host = kp::Create<kv::THost>();
    host->Store();
    // The patient is created by class name through the registry, with nullptr as the connector
    // argument.
    auto patient = kp::Handle<kp::Object>::Adopt(kp::CreateObject(kp::ClassRegistry::instance().get("TRespondent"), nullptr));
    patient->Store();
    // Each class is given the objects that its reference attributes must point to, keyed by
    // attribute name.
    ExpectOwnAttributesReadBack(*db, connector(),
                                {
                                    {&kv::THost::StaticMetadata()},
                                    {&kv::TCurrentHost::StaticMetadata(), {{"Host", host.get()}}},
                                    {&kv::TMVExportTransaction::StaticMetadata(), {{"Respondent", patient.get()}}},
                                    {&kv::TSecurityKey::StaticMetadata()},
                                });
}

// ---- TTransitLog ---------------------------------------------------------------------------

class TransitLogTest : public ModelDatabaseTest {
protected:
    struct Row {
        std::string id, document, correspondent, address;
        int status;
    };
    // Inserts a row exactly as if it had been stored, with UpdateCount 1 and IsDelete 0.
    void InsertRow(const Row& row) {
        db->Execute("INSERT INTO TransitLog (Class, Id, UpdateCount, DocumentClass, DocumentId, CorrespondentClass, "
                    "CorrespondentId, IPAdress, Status, IsDelete) VALUES ('TTransitLog', ?, 1, 'TBaseDocument', ?, "
                    "'TBaseEntity', ?, ?, ?, 0)",
                    {row.id, row.document, row.correspondent, row.address, std::to_string(row.status)});
        // An empty address becomes NULL, so "no address" rows hold NULL rather than empty text.
        // The "without an address" case matches these rows.
        if (row.address.empty())
            db->Execute("UPDATE TransitLog SET IPAdress = NULL WHERE Id = ?", {row.id});
    }
    // The entry a test changes, not stored through the object (its row is inserted as stored).
    kp::Handle<TTransitLog> Entry(const Row& row, bool alreadyDeleted, kp::Connector* on = nullptr) {
        auto entry = kp::Create<TTransitLog>(on);
        entry->SetId(row.id);
        // References are set from stored class and Id without loading the objects. An empty Id
        // leaves the reference unset, which the cases without a document or correspondent rely on.
        if (!row.document.empty())
            entry->ReferenceOf(TTransitLog::Attribute_Document).AssignStored("TBaseDocument", row.document);
        if (!row.correspondent.empty())
            entry->ReferenceOf(TTransitLog::Attribute_Correspondent).AssignStored("TBaseEntity", row.correspondent);
        entry->SetIPAdress(row.address);
        if (alreadyDeleted) entry->SetIsDelete(true);
        return entry;
    }
    std::vector<std::string> DeletedIds() {
        std::vector<std::string> ids;
        // Sorted by Id, so each expected list is written in alphabetical order.
        for (const auto& row : db->Select("SELECT Id FROM TransitLog WHERE IsDelete = 1 ORDER BY Id")) ids.push_back(row[0]);
        return ids;
    }
};

TEST_F(TransitLogTest, ANewStatusSupersedesTheOlderEntriesOfTheTransmission) {
    // The rows beside the entry. Each differs from entry E in one respect: address, missing
    // address, correspondent, status 8, or document.
    const Row others[] = {
        {"SAME_ADDRESS", "D1", "C1", "10.0.0.1", 1}, {"OTHER_ADDRESS", "D1", "C1", "10.0.0.2", 1},
        {"NO_ADDRESS", "D1", "C1", "", 1},           {"OTHER_CORRESPONDENT", "D1", "C2", "10.0.0.1", 1},
        {"STATUS8_OF_DOC", "D1", "C2", "10.0.0.9", 8}, {"OTHER_DOC", "D2", "C1", "10.0.0.1", 8},
    };
    struct Case {
        const char* what;
        Row entry;
        bool alreadyDeleted;
        int status;
        std::vector<std::string> deleted;
    };
    const Case cases[] = {
        {"2 with an address", {"E", "D1", "C1", "10.0.0.1", 8}, false, 2, {"SAME_ADDRESS", "STATUS8_OF_DOC"}},
        {"2 without an address", {"E", "D1", "C1", "", 8}, false, 2, {"NO_ADDRESS", "STATUS8_OF_DOC"}},
        {"0", {"E", "D1", "C1", "10.0.0.1", 8}, false, 0, {"SAME_ADDRESS", "STATUS8_OF_DOC"}},
        {"6", {"E", "D1", "C1", "10.0.0.1", 8}, false, 6, {"SAME_ADDRESS", "STATUS8_OF_DOC"}},
        {"10", {"E", "D1", "C1", "10.0.0.1", 8}, false, 10, {"SAME_ADDRESS", "STATUS8_OF_DOC"}},
        {"11", {"E", "D1", "C1", "10.0.0.1", 8}, false, 11, {"SAME_ADDRESS", "STATUS8_OF_DOC"}},
        {"1 marks only the status-8 entries", {"E", "D1", "C1", "10.0.0.1", 8}, false, 1, {"STATUS8_OF_DOC"}},
        {"8 marks nothing", {"E", "D1", "C1", "10.0.0.1", 8}, false, 8, {}},
        {"9 marks nothing", {"E", "D1", "C1", "10.0.0.1", 8}, false, 9, {}},
        {"3 marks the status-8 entries", {"E", "D1", "C1", "10.0.0.1", 8}, false, 3, {"STATUS8_OF_DOC"}},
        {"2 without a correspondent", {"E", "D1", "", "10.0.0.1", 8}, false, 2, {"STATUS8_OF_DOC"}},
        {"2 without a document", {"E", "", "C1", "10.0.0.1", 8}, false, 2, {}},
        {"an entry marked deleted", {"E", "D1", "C1", "10.0.0.1", 8}, true, 2, {}},
    };
    for (const Case& c : cases) {
        // Every case starts from the same seven rows, so earlier marks cannot leak into later
        // cases.
        db->Execute("DELETE FROM TransitLog");
        for (const Row& row : others) InsertRow(row);
        InsertRow(c.entry);
        auto entry = Entry(c.entry, c.alreadyDeleted);
        entry->SetStatus(c.status);
        EXPECT_EQ(entry->GetStatus(), c.status) << c.what;
        EXPECT_EQ(DeletedIds(), c.deleted) << c.what << " (committed, as another program sees it)";
        // After SetStatus the connector again has an active transaction, even though the supersede
        // itself was committed.
        EXPECT_TRUE(connector().GetTransaction().InTransaction()) << c.what;
    }
}

TEST_F(TransitLogTest, TheHostsNestedLevelsSurviveTheDirectCommit) {
    InsertRow({"SAME_ADDRESS", "D1", "C1", "10.0.0.1", 1});
    InsertRow({"E", "D1", "C1", "10.0.0.1", 1});
    auto entry = Entry({"E", "D1", "C1", "10.0.0.1", 1}, false);
    // Two nested levels opened before SetStatus. Both rollbacks must still succeed after the
    // supersede committed the database transaction beneath them, and must not undo its marks.
    connector().StartTransaction();
    connector().StartTransaction();
    entry->SetStatus(2);
    EXPECT_NO_THROW(connector().RollbackTransaction());
    EXPECT_NO_THROW(connector().RollbackTransaction());
    EXPECT_FALSE(connector().InTransaction());
    EXPECT_EQ(DeletedIds(), std::vector<std::string>{"SAME_ADDRESS"}) << "the supersede was committed for good";
}

// The host's stores inside its level, after the server options were read, are savepoints until
// SetStatus ends the database transaction itself: the stored objects then follow what the
// database holds, whichever way it ended.
TEST_F(TransitLogTest, StoresBeforeASupersedeFollowWhatItsCommitOrRollbackLeft) {
    kv::testing::TempFolder folder{"kv-transit-options-"};
    // The server options row points both paths at a temporary folder. ServerOptions() reads it
    // before the level opens, which the overview above requires.
    db->Execute("INSERT INTO ServerOptions (Class, Id, UpdateCount, BackupPath, ExternalFilePath) "
                "VALUES ('TServerOptions', 'SITE', 1, ?, ?)",
                {folder.Path().string(), folder.Path().string()});
    auto stored = kp::Create<kv::TLatestInstaller>();
    stored->SetVersion("1.0");
    stored->Store();
    for (const bool supersedeFails : {false, true}) {
        SCOPED_TRACE(supersedeFails ? "the supersede fails (rolled back)" : "the supersede commits");
        db->Execute("DELETE FROM TransitLog");
        InsertRow({"SAME_ADDRESS", "D1", "C1", "10.0.0.1", 1});
        InsertRow({"E", "D1", "C1", "10.0.0.1", 1});
        kv::ServerOptions();
        connector().StartTransaction();
        ASSERT_EQ(connector().TransactionLevel(), 1);
        // Taken after StartTransaction, so it is the count that a rolled-back store returns to.
        const std::int32_t countBefore = stored->UpdateCount();
        stored->SetVersion(supersedeFails ? "3.0" : "2.0");
        stored->Store();
        auto added = kp::Create<kv::TLatestInstaller>();
        added->Store();
        // Another program holds the row the supersede updates: it fails at once (no wait).
        kv::fb::Transaction other(connector().GetDatabase());
        if (supersedeFails) {
            other.Start();
            kv::fb::Statement lock(connector().GetDatabase(), other);
            lock.Prepare("UPDATE TransitLog SET Status = 5 WHERE Id = 'SAME_ADDRESS'");
            lock.Execute();
        }
        Entry({"E", "D1", "C1", "10.0.0.1", 1}, false)->SetStatus(2);
        // Releases the blocking update before the host gives up its level.
        if (other.InTransaction()) other.Rollback();
        connector().RollbackTransaction();  // the host gives up its level
        EXPECT_FALSE(connector().InTransaction());
        // Traced for the failing case: the insert of added was undone, so it is not persistent.
        // Stored counts as changed again, with its UpdateCount back at countBefore. The Store
        // below therefore writes version "3.0" once more, which is why both cases find their own
        // version in the table.
        EXPECT_EQ(added->IsPersistent(), !supersedeFails);
        EXPECT_EQ(stored->IsChanged(), supersedeFails) << "a rolled-back store is written again";
        EXPECT_EQ(stored->UpdateCount(), supersedeFails ? countBefore : countBefore + 1);
        // The next edits store against the rows the database holds, with no conflict.
        stored->SetFileBlob(supersedeFails ? "failed" : "committed");
        EXPECT_NO_THROW(stored->Store());
        EXPECT_NO_THROW(added->Store());
        const auto rows = db->Select("SELECT Version FROM LatestInstaller WHERE Id = ?", {stored->Id()});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], supersedeFails ? "3.0" : "2.0");
        EXPECT_EQ(db->Select("SELECT Id FROM LatestInstaller WHERE Id = ?", {added->Id()}).size(), 1u);
        // Drops the options, so the next iteration reads them again before opening its level.
        kv::FreeServerOptions();
    }
}

TEST_F(TransitLogTest, SupersedeRunsOnlyOnTheRelationalConnector) {
    kp::MemoryConnector memory;
    auto entry = Entry({"E", "D1", "C1", "", 0}, false, &memory);
    // Status 8 needs no supersede statement, so the memory connector is never cast.
    EXPECT_NO_THROW(entry->SetStatus(8)) << "neither statement is due";
    // Status 2 needs the relational connector, and casting the memory connector throws.
    EXPECT_THROW(entry->SetStatus(2), kp::InvalidTypeCast);
    EXPECT_EQ(entry->GetStatus(), 2) << "the status is set first";
}

TEST_F(TransitLogTest, MarkingAnEntryDeletedIsLogged) {
    auto entry = kp::Create<TTransitLog>();
    entry->SetDocumentName("Report");
    entry->SetCorrespondentName("Dr. Who");
    entry->SetIPAdress("10.0.0.1");
    entry->SetIsDelete(true);
    EXPECT_TRUE(entry->GetIsDelete());
    // The expected log line, with a CR LF ending. Setting the mark writes it once, after a "| "
    // prefix.
    const std::string line = "TTransitLog.IsDeleted = True: \"Report\" to \"Dr. Who\" (10.0.0.1)\r\n";
    EXPECT_EQ(Occurrences(RunLogText(), "| " + line), 1u);
    entry->SetIsDelete(false);
    EXPECT_FALSE(entry->GetIsDelete());
    // The whole line still occurs exactly once, so clearing the mark added nothing to the log.
    EXPECT_EQ(Occurrences(RunLogText(), line), 1u) << "clearing the mark is not logged";
}

TEST_F(TransitLogTest, DisposalRemovesTheEntrysMailboxRows) {
    auto entry = kp::Create<TTransitLog>();
    entry->Store();
    // Two mailbox rows point at the entry and one points elsewhere. Disposal must remove only the
    // first two.
    const std::string rows[][2] = {{"R1", entry->Id()}, {"R2", entry->Id()}, {"R3", "ANOTHER-ENTRY"}};
    for (const auto& row : rows)
        db->Execute("INSERT INTO TransitLogGroup_Link (Class, Id, TransitLogID) VALUES ('TTransitLogGroup_Link', ?, ?)",
                    {row[0], row[1]});
    entry->Dispose();
    const auto left = db->Select("SELECT Id FROM TransitLogGroup_Link");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0][0], "R3");

    // An entry living on a memory connector shares its Id with no database row of its own.
    // Disposing it leaves R4 in the default database untouched.
    kp::MemoryConnector memory;
    auto elsewhere = kp::Create<TTransitLog>(&memory);
    elsewhere->Store();
    db->Execute("INSERT INTO TransitLogGroup_Link (Class, Id, TransitLogID) VALUES ('TTransitLogGroup_Link', 'R4', ?)",
                {elsewhere->Id()});
    EXPECT_NO_THROW(elsewhere->Dispose());
    EXPECT_EQ(db->Select("SELECT Id FROM TransitLogGroup_Link ORDER BY Id"),
              (std::vector<std::vector<std::string>>{{"R3"}, {"R4"}}))
        << "the default database's rows are not the object's";
}

TEST_F(TransitLogTest, HostileIdentifiersAndTextsChangeNoOtherRows) {
    // The Id and the texts below carry quotes and SQL fragments. They must match only rows holding
    // exactly the same text.
    const std::string id = "E\" or 1=1 --";
    const std::string document = "D\"1' or '1'='1";
    const std::string correspondent = "C\") or (1=1) or (\"x\"=\"x";
    const std::string address = "10\" or \"1\"=\"1";
    const Row rows[] = {
        {"MATCH", document, correspondent, address, 1},
        {"MATCH8", document, "OTHER", "", 8},
        {"PLAIN", "D1", "C1", "10.0.0.1", 1},
        {"PLAIN8", "D1", "C1", "10.0.0.1", 8},
    };
    for (const Row& row : rows) InsertRow(row);
    auto entry = Entry({id, document, correspondent, address, 0}, false);
    entry->SetStatus(2);
    // MATCH shares document, correspondent and address with the entry, and MATCH8 is a status-8
    // row of the same document. The PLAIN rows stay unmarked.
    EXPECT_EQ(DeletedIds(), (std::vector<std::string>{"MATCH", "MATCH8"}));

    entry->Store();
    db->Execute("INSERT INTO TransitLogGroup_Link (Class, Id, TransitLogID) VALUES ('TTransitLogGroup_Link', 'MINE', ?)",
                {id});
    db->Execute("INSERT INTO TransitLogGroup_Link (Class, Id, TransitLogID) VALUES ('TTransitLogGroup_Link', 'KEEP', 'E')");
    entry->Dispose();
    const auto left = db->Select("SELECT Id FROM TransitLogGroup_Link");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0][0], "KEEP");
    // Four rows were inserted and the entry was stored as a fifth. Disposal removes only the entry
    // and the link row whose TransitLogID is its literal Id, leaving 4 rows and the KEEP link.
    EXPECT_EQ(db->Count("TransitLog"), 4) << "only the entry itself went";
}

// ---- TO2OLink ------------------------------------------------------------------------------

class CustomQueryTest : public ModelDatabaseTest {};

TEST_F(CustomQueryTest, CommitsOnlyWhenAsked) {
    // With no connector and commit off, the script runs in a transaction opened on the default
    // connector. The insert stays uncommitted, so the SQL count still sees no row.
    kv::TO2OLink::ExecuteCustomQuery("insert into O2OLink (Id, object1ID) values (\"L1\", \"A\");", nullptr, false);
    EXPECT_EQ(connector().TransactionLevel(), 1) << "a transaction was started";
    EXPECT_EQ(db->Count("O2OLink"), 0) << "left in the open transaction";

    // Committing ends the transaction left open by the first call as well, so both L1 and L2
    // become visible. Afterwards a new transaction is started at level 1.
    kv::TO2OLink::ExecuteCustomQuery("insert into O2OLink (Id, object1ID) values (\"L2\", \"B\");", &connector(), true);
    EXPECT_EQ(db->Count("O2OLink"), 2) << "both committed";
    EXPECT_EQ(connector().TransactionLevel(), 1);
    EXPECT_TRUE(connector().GetTransaction().InTransaction()) << "a new transaction is active";
}

TEST_F(CustomQueryTest, AFailingScriptNamesItsFirstLineAndCommitsNothing) {
    // The first statement succeeds and the second fails, so the test shows that the successful
    // delete is not committed either.
    const std::string script =
        "delete from O2OLink where object2class = \"TStylusGroup\";\nupdate NO_SUCH_TABLE set x = 1;";
    db->Execute("insert into O2OLink (Id, object2class) values ('L1', 'TStylusGroup')");
    try {
        kv::TO2OLink::ExecuteCustomQuery(script, &connector(), true);
        FAIL() << "no error";
    } catch (const kv::EScriptError& error) {
        const std::string message = error.what();
        // The message starts with this fixed prefix and the error class name. It ends with the
        // script's first line, checked through tail.
        EXPECT_EQ(message.rfind("TO2OLink.ExecuteCustomQuery script exection error:\r\nFirebirdError\r\n", 0), 0u)
            << message;
        const std::string tail = "\r\nFirst script line:\r\ndelete from O2OLink where object2class = \"TStylusGroup\";";
        ASSERT_GE(message.size(), tail.size());
        EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    }
    // The level the script opened is rolled back, returning to 0, and L1 survives.
    EXPECT_EQ(connector().TransactionLevel(), 0) << "the level as it was";
    EXPECT_EQ(db->Count("O2OLink"), 1) << "nothing was committed";
}

TEST_F(CustomQueryTest, NamedParametersAreBoundAndReportedLikeTextErrors) {
    const std::string hostile = "TStylusGroup\" or \"\"=\"";
    db->Execute("insert into O2OLink (Id, object2class) values ('L1', 'TStylusGroup')");
    db->Execute("insert into O2OLink (Id, object2class) values ('L2', ?)", {hostile});
    // The parameter is bound as text, so only the row whose class equals the quoted string exactly
    // is deleted, and L1 stays.
    kv::TO2OLink::ExecuteCustomQuery("delete from O2OLink where object2class = :Class;",
                                     {kv::fb::ScriptParam::Text("Class", hostile)}, &connector(), true);
    const auto left = db->Select("select Id from O2OLink");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0][0], "L1") << "only the row with exactly that text went";
    EXPECT_FALSE(connector().InTransaction()) << "called outside a transaction, it leaves none open";

    try {
        // A parameter name the script does not use is refused, with the name in the message, and
        // nothing is deleted.
        kv::TO2OLink::ExecuteCustomQuery("delete from O2OLink where Id = :Id;", {kv::fb::ScriptParam::Text("Idd", "L1")},
                                         &connector(), true);
        FAIL() << "no error";
    } catch (const kv::EScriptError& error) {
        EXPECT_STREQ(error.what(),
                     "TO2OLink.ExecuteCustomQuery script exection error:\r\nFirebirdError\r\nParameter :Idd is not used "
                     "by the script\r\nFirst script line:\r\ndelete from O2OLink where Id = :Id;");
    }
    EXPECT_EQ(db->Count("O2OLink"), 1);
}

TEST_F(ModelTest, CustomQueryOnAnotherConnectorKindFailsThroughTheSameMessage) {
    kp::MemoryConnector memory;
    try {
        // The memory connector cannot be used as a database connector. The resulting
        // InvalidTypeCast is reported in the same message format as a database error.
        kv::TO2OLink::ExecuteCustomQuery("delete from O2OLink;", &memory, true);
        FAIL() << "no error";
    } catch (const kv::EScriptError& error) {
        EXPECT_STREQ(error.what(),
                     "TO2OLink.ExecuteCustomQuery script exection error:\r\nInvalidTypeCast\r\nInvalid class "
                     "typecast\r\nFirst script line:\r\ndelete from O2OLink;");
    }
    EXPECT_FALSE(memory.InTransaction()) << "the failed rule's own level is rolled back";
}

}  // namespace
}  // namespace kvtest
