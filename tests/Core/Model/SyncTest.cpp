/*
 * Tests the synchronisation model: how a sync schedule derives its working folder and retention
 * days from the site's backup folder and its own name, when those derived values reach the
 * database, how disposing full-inquiry schedules and mailbox folders removes the rows that depend
 * on them, and that every sync record stores and loads through a second connector. The fixture
 * commits every open transaction level before each direct SQL check, so the raw reads through db
 * see what the model wrote. The schema tests compare each registered class and its attribute order
 * against a declared list, check that lookup columns are indexed, and upgrade a database whose
 * filing table was created by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Core/Model/Clinical/Templates.h"
#include "Core/Model/Documents/ImageLayers.h"
#include "Core/Model/Foundation/Infrastructure.h"
#include "Core/Model/People/People.h"
#include "Core/Model/Questionnaires/Questionnaires.h"
#include "Core/Model/Settings/ServerOptions.h"
#include "Core/Model/Sync/Schedules.h"
#include "Core/Model/Sync/ServerTasks.h"
#include "Core/Utils/Descriptors.h"
#include "tests/Core/Model/AuthorFixture.h"
#include "tests/Core/Model/ImagingSibling.h"
#include "tests/Core/Model/ModelChecks.h"

namespace kvtest {
namespace {

using kv::TFullInquirySchedule;
using kv::TScheduleLastExecute;
using kv::TSyncShedule;
using kv::TTransitLogGroup_Link;

// Schedules are documents: they need an author.
class SyncTest : public AuthoredTest {
protected:
    // Ends every transaction level of the connector, so other transactions see (and may change)
    // what it wrote.
    void CommitAll() {
        while (connector().InTransaction()) connector().CommitTransaction();
    }
    // The site's one server options row with that backup folder, or no row at all (nullptr);
    // the thread's cached copy is dropped so the next reader loads it.
    void SetSite(const char* backupFolder) {
        // The connector's open transactions are committed before the table is rewritten through
        // db, so the model and the direct statements do not work on different uncommitted states.
        CommitAll();
        // Drops the cached options so the next reader loads the row written below instead of the
        // folder of the previous case; without this, the loop's cases would leak into each other.
        kv::FreeServerOptions();
        // Every call starts from an empty table, so there is at most the one 'SITE' row
        // afterwards.
        db->Execute("DELETE FROM ServerOptions");
        // With nullptr the table stays empty, and reading the options then throws (see the test of
        // a missing row).
        if (backupFolder)
            db->Execute("INSERT INTO ServerOptions (Class, Id, UpdateCount, BackupPath) "
                        "VALUES ('TServerOptions', 'SITE', 1, ?)",
                        {backupFolder});
    }
    // Builds an unstored schedule owned by the fixture's author from the four inputs the derived
    // folder and retention depend on; Store is left to the caller, so tests can look at the object
    // before and after it.
    kp::Handle<TSyncShedule> Schedule(std::int32_t syncType, const std::string& name, const std::string& localPath,
                                      std::int32_t deleteAfterDay) {
        // Schedules are documents, so they are made through TBaseDocument::Create with the author.
        auto schedule = kv::TBaseDocument::Create<TSyncShedule>(author.get());
        schedule->SetSyncType(syncType);
        schedule->SetName(name);
        schedule->SetLocalPath(localPath);
        schedule->SetDeleteAfterDay(deleteAfterDay);
        return schedule;
    }
    // LocalPath and DeleteAfterDay as committed in the database.
    std::vector<std::string> StoredFolderAndDays(const std::string& id) {
        // Commits first so the select through db sees what Store wrote; the values returned are
        // the committed columns, not the object's in-memory ones.
        CommitAll();
        const auto rows = db->Select("SELECT LocalPath, DeleteAfterDay FROM SyncShedule WHERE Id = ?", {id});
        // Throwing instead of returning an empty row makes a missing record fail loudly rather
        // than show up as a mismatched vector.
        if (rows.empty()) throw std::runtime_error("no schedule row " + id);
        // Columns come back as strings, so DeleteAfterDay compares as text such as "10", which is
        // why the callers build their expectations with std::to_string.
        return rows[0];
    }
};

// ---- working folder and retention of synchronisation schedules ----------------------------------

TEST_F(SyncTest, WorkingFolderAndRetentionFollowTheBackupFolderAndTheRhythm) {
    // One row per scenario: the site's backup folder and the schedule's inputs, then the folder
    // and retention that a read should give.
    struct Case {
        const char* label;
        const char* backupFolder;  // nullptr: the site has no server options row
        std::int32_t syncType;
        const char* name;
        const char* localPath;
        std::int32_t deleteAfterDay;
        const char* expectedPath;
        std::int32_t expectedDays;
    };
    // A worked case: backup "D:\\Backups", sync type 2, name "Daily" and an empty path give the
    // backup folder plus "\\Prophylaxis\\Daily" and 10 days. A name outside the six rhythms, or
    // one differing only in case, keeps 0 days. A non-zero DeleteAfterDay already set stays. With
    // sync type 1 or 0, the "\\Prophylaxis" or "\\Prophilaxis" placeholder becomes the backup
    // folder plus a single backslash.
    const Case cases[] = {
        {"hourly", "D:\\Backups", 2, "Hourly", "", 0, "D:\\Backups\\Prophylaxis\\Hourly", 2},
        {"daily", "D:\\Backups", 2, "Daily", "", 0, "D:\\Backups\\Prophylaxis\\Daily", 10},
        {"weekly", "D:\\Backups", 2, "Weekly", "", 0, "D:\\Backups\\Prophylaxis\\Weekly", 35},
        {"monthly", "D:\\Backups", 2, "Monthly", "", 0, "D:\\Backups\\Prophylaxis\\Monthly", 90},
        {"quarterly", "D:\\Backups", 2, "Quarterly", "", 0, "D:\\Backups\\Prophylaxis\\Quarterly", 178},
        {"annually", "D:\\Backups", 2, "Annually", "", 0, "D:\\Backups\\Prophylaxis\\Annually", 370},
        {"rhythm names match in their case only", "D:\\Backups", 2, "weekly", "", 0, "D:\\Backups\\Prophylaxis\\weekly", 0},
        {"another name sets no retention", "D:\\Backups", 2, "Fortnightly", "", 0, "D:\\Backups\\Prophylaxis\\Fortnightly", 0},
        {"a retention already set stays", "D:\\Backups", 2, "Weekly", "", 7, "D:\\Backups\\Prophylaxis\\Weekly", 7},
        {"a backup folder with its backslash gets no second one", "D:\\Backups\\", 2, "Daily", "", 0,
         "D:\\Backups\\Prophylaxis\\Daily", 10},
        {"the placeholder of a prophylaxis schedule is repaired", "D:\\Backups", 2, "Daily", "\\Prophylaxis", 0,
         "D:\\Backups\\Prophylaxis\\Daily", 10},
        {"a plain schedule works in the backup folder", "D:\\Backups", 1, "Weekly", "\\Prophylaxis", 0, "D:\\Backups\\", 0},
        {"the misspelt placeholder is repaired too", "D:\\Backups", 0, "Daily", "\\Prophilaxis", 0, "D:\\Backups\\", 0},
        {"an empty backup folder gives a backslash", "", 1, "Daily", "", 0, "\\", 0},
        {"an empty backup folder under a prophylaxis schedule", "", 2, "Daily", "", 0, "\\Prophylaxis\\Daily", 10},
        // Without a server options row reading them would fail: these never read them.
        {"another folder is kept as it is", nullptr, 2, "Daily", "E:\\Sync\\Out", 0, "E:\\Sync\\Out", 0},
        {"placeholders match in their case only", nullptr, 1, "Daily", "\\prophylaxis", 0, "\\prophylaxis", 0},
    };
    // Each case gets a freshly written site row and a new schedule, so no state carries over
    // between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetSite(c.backupFolder);
        auto schedule = Schedule(c.syncType, c.name, c.localPath, c.deleteAfterDay);
        // This first store writes the inputs exactly as given; the derived values appear only when
        // the folder is read.
        schedule->Store();
        // Reading the folder derives it, and for the named rhythms it also sets the retention that
        // is checked next.
        EXPECT_EQ(schedule->GetLocalPath(), c.expectedPath);
        EXPECT_EQ(schedule->GetDeleteAfterDay(), c.expectedDays);
        // A second read must not derive again from the already repaired value, for example by
        // appending "\\Prophylaxis\\Daily" a second time.
        EXPECT_EQ(schedule->GetLocalPath(), c.expectedPath) << "a second reading gives the same folder";
        // The committed row still holds the original inputs: in this program, reading changes the
        // object only in memory.
        EXPECT_EQ(StoredFolderAndDays(schedule->Id()),
                  (std::vector<std::string>{c.localPath, std::to_string(c.deleteAfterDay)}))
            << "outside the imaging program the derived values wait for the record's own store";

        // A second store writes the values derived in memory, so the committed row now equals the
        // expected ones.
        schedule->Store();
        EXPECT_EQ(StoredFolderAndDays(schedule->Id()),
                  (std::vector<std::string>{c.expectedPath, std::to_string(c.expectedDays)}));
    }
}

// With no options row, the first read throws the library's error and leaves the folder empty and
// the retention at 0; once the row exists, the same unchanged object derives its folder on the
// next read.
TEST_F(SyncTest, AMissingServerOptionsRowReachesTheReaderAndLeavesTheFolderEmpty) {
    SetSite(nullptr);
    auto schedule = Schedule(2, "Daily", "", 0);
    try {
        schedule->GetLocalPath();
        ADD_FAILURE() << "no error without server options";
    } catch (const kv::Error& error) {
        EXPECT_STREQ(error.what(), "There are no link record for Server Options.");
    }
    // Checks the raw attribute rather than the getter, which would run the derivation again.
    EXPECT_EQ(schedule->GetAttributeValue(TSyncShedule::Attribute_LocalPath), kp::AttributeValue(std::string()));
    EXPECT_EQ(schedule->GetDeleteAfterDay(), 0);

    // SetSite also drops the cached options, so the next read sees the new row.
    SetSite("D:\\Backups");
    EXPECT_EQ(schedule->GetLocalPath(), "D:\\Backups\\Prophylaxis\\Daily") << "repaired once the row exists";
}

// Inside the imaging program (this test program copied under that program's name).
class SyncImagingTest : public SyncTest {
protected:
    // The guard comes before SyncTest::SetUp, so the base fixture is set up only once the guard
    // lets the test go on.
    void SetUp() override {
        KV_RUN_AS_IMAGING_SIBLING_ONLY();
        SyncTest::SetUp();
    }
    // A backup folder that exists (the server options repair one that does not).
    kv::testing::TempFolder backup{"kv-sync-backup-"};
};

// Inside the imaging program, reading a plain schedule's folder also stores it: after a single
// Store made before the read, the committed row already holds the repaired folder and "0".
TEST_F(SyncImagingTest, APlainScheduleStoresItsRepairedFolderAtOnce) {
    SetSite(backup.Path().c_str());
    auto schedule = Schedule(1, "Nightly copy", "\\Prophylaxis", 0);
    schedule->Store();
    // The repaired folder of a plain schedule is the backup folder plus one backslash.
    const std::string expected = backup.Path().string() + "\\";
    EXPECT_EQ(schedule->GetLocalPath(), expected);
    EXPECT_EQ(StoredFolderAndDays(schedule->Id()), (std::vector<std::string>{expected, "0"}));
}

// Unlike the plain case, a prophylaxis schedule derives its folder and 35-day retention in memory
// only; the committed row keeps "" and "0".
TEST_F(SyncImagingTest, AProphylaxisScheduleIsNotStoredByReadingItsFolder) {
    SetSite(backup.Path().c_str());
    auto schedule = Schedule(2, "Weekly", "", 0);
    schedule->Store();
    EXPECT_EQ(schedule->GetLocalPath(), backup.Path().string() + "\\Prophylaxis\\Weekly");
    EXPECT_EQ(schedule->GetDeleteAfterDay(), 35);
    EXPECT_EQ(StoredFolderAndDays(schedule->Id()), (std::vector<std::string>{"", "0"}));
}

// Because the read stores the record itself, a failed store surfaces from GetLocalPath as
// kv::Error; the object stays unstored, yet the derived folder is kept in memory.
TEST_F(SyncImagingTest, AFailingStoreReachesTheReaderAndTheFolderStaysInMemory) {
    SetSite(backup.Path().c_str());
    auto schedule = Schedule(1, "Nightly copy", "", 0);
    schedule->SetCorrespondentType(std::string(300, 'x'));  // longer than its column
    EXPECT_THROW(schedule->GetLocalPath(), kv::Error);
    // The store failed, so the schedule never became persistent.
    EXPECT_FALSE(schedule->IsPersistent());
    // The second read returns the folder already set in memory, and it does so without throwing.
    EXPECT_EQ(schedule->GetLocalPath(), backup.Path().string() + "\\");
}

// ---- full-inquiry schedules and their last run ----------------------------------------------------

TEST_F(SyncTest, DisposingAScheduleRemovesItsLastRunRecordOnly) {
    // ran gets a last-run row, neverRan gets none, and a third last-run row, "STRAY", belongs to
    // no schedule.
    auto ran = kv::TBaseDocument::Create<TFullInquirySchedule>(author.get());
    ran->SetName("Overdue recalls");
    ran->Store();
    auto neverRan = kv::TBaseDocument::Create<TFullInquirySchedule>(author.get());
    neverRan->Store();
    // A last-run row takes its schedule's Id; "STRAY" matches no schedule at all.
    for (const std::string& id : {ran->Id(), std::string("STRAY")}) {
        auto lastRun = kp::Create<TScheduleLastExecute>(&connector());
        lastRun->SetId(id);
        lastRun->SetLastExecute(45300.5);
        lastRun->Store();
    }
    const std::string ranId = ran->Id();
    const std::string neverRanId = neverRan->Id();
    // Commits and then lists the last-run Ids in sorted order, so the vectors compare
    // deterministically.
    auto lastRuns = [&] {
        CommitAll();
        std::vector<std::string> ids;
        for (const auto& row : db->Select("SELECT Id FROM ScheduleLastExecute ORDER BY Id")) ids.push_back(row[0]);
        return ids;
    };
    auto schedules = [&] {
        CommitAll();
        std::vector<std::string> ids;
        for (const auto& row : db->Select("SELECT Id FROM FullInquirySchedule")) ids.push_back(row[0]);
        return ids;
    };
    ASSERT_EQ(lastRuns(), (std::vector<std::string>{ranId, "STRAY"}));

    // Disposing removes the schedule's own row and the last-run row with the same Id, and nothing
    // else.
    ran->Dispose();
    EXPECT_EQ(lastRuns(), (std::vector<std::string>{"STRAY"}));
    EXPECT_EQ(schedules(), (std::vector<std::string>{neverRanId}));

    // A schedule without a last-run row disposes without error.
    EXPECT_NO_THROW(neverRan->Dispose());
    EXPECT_EQ(lastRuns(), (std::vector<std::string>{"STRAY"})) << "a last run of no schedule stays";
    EXPECT_EQ(schedules(), std::vector<std::string>{});
    // The base document rows go too, so no document of this class is left in the database.
    EXPECT_EQ(db->Select("SELECT COUNT(*) FROM BaseDocument WHERE Class = 'TFullInquirySchedule'")[0][0], "0");
}

// ---- records store and load ----------------------------------------------------------------------

TEST_F(SyncTest, EveryRecordStoresAndLoadsThroughAnotherConnector) {
    // The referenced records are stored first, so the references handed to FillOwnAttributes point
    // to persistent objects.
    auto patient = kp::Create<kv::TRespondent>(&connector());
    patient->SetFirstName("Pat");
    patient->SetLastName("Doe");
    patient->Store();
    auto secondUser = kp::Create<kv::TSecondUser>(&connector());
    auto query = kp::Create<kv::TFullInquiryQueries>(&connector());
    auto templ = kp::Create<kv::TTemplate>(&connector());
    auto database1 = kp::Create<kv::TMVDatabase>(&connector());
    auto database2 = kp::Create<kv::TMVDatabase>(&connector());
    for (kp::Object* record : std::initializer_list<kp::Object*>{secondUser.get(), query.get(), templ.get(),
                                                                 database1.get(), database2.get()})
        record->Store();

    auto syncSchedule = kv::TBaseDocument::Create<TSyncShedule>(author.get());
    // The map names the object for each reference attribute; the sync schedule is given none.
    FillOwnAttributes(*syncSchedule, {});
    auto inquirySchedule = kv::TBaseDocument::Create<TFullInquirySchedule>(author.get());
    FillOwnAttributes(*inquirySchedule,
                      {{"FlagnoteAuthor", secondUser.get()}, {"Query", query.get()}, {"Template", templ.get()}});
    syncSchedule->Store();
    inquirySchedule->Store();

    // Holds every record in the order it is checked; index 1 is the TSyncReport used further down.
    std::vector<kp::Handle<kp::Object>> records;
    auto add = [&](const kp::ClassMetadata& cls, const std::map<std::string, kp::Object*>& references) {
        // CreateObject makes the record from its class metadata alone, so this one lambda serves
        // every class.
        records.push_back(kp::Handle<kp::Object>::Adopt(kp::CreateObject(cls, &connector())));
        FillOwnAttributes(*records.back(), references);
        records.back()->Store();
    };
    add(kv::TServerTask::StaticMetadata(), {});
    add(kv::TSyncReport::StaticMetadata(), {{"SyncShedule", syncSchedule.get()}});
    add(kv::TSheduleReport::StaticMetadata(),
        {{"Document", syncSchedule.get()}, {"Respondent", patient.get()}, {"Shedule", inquirySchedule.get()}});
    add(kv::TSyncExportedObjects::StaticMetadata(), {{"Shedule", syncSchedule.get()}});
    add(kv::TSynchronization::StaticMetadata(), {{"Database1", database1.get()}, {"Database2", database2.get()}});
    add(TTransitLogGroup_Link::StaticMetadata(), {});
    add(kv::THL7ImportLog::StaticMetadata(), {{"Respondent", patient.get()}});
    add(TScheduleLastExecute::StaticMetadata(), {});
    add(kv::TSyncSheduleLocked::StaticMetadata(), {});
    // The two schedules join the list so they are read back as well.
    records.push_back(kp::Handle<kp::Object>(syncSchedule.get()));
    records.push_back(kp::Handle<kp::Object>(inquirySchedule.get()));

    // A second connector on the same database reads back what was stored, attribute by attribute,
    // over each class's own attributes.
    kp::RelationalConnector other(db->Database());
    for (const auto& record : records) ExpectReadsBack(*record, other, OwnAttributes(record->Metadata()));
    // The getter is compared by pointer with syncSchedule.get(), so it must return that same
    // object, typed as the declared class.
    EXPECT_EQ(static_cast<kv::TSyncReport*>(records[1].get())->GetSyncShedule(), syncSchedule.get())
        << "reference getters give the record of the declared class";
    auto loadedSchedule = kp::Retrieve<TSyncShedule>(syncSchedule->Id(), &other);
    // The filled LocalPath matches no placeholder, so the loaded schedule returns it unchanged,
    // line break included.
    EXPECT_EQ(loadedSchedule->GetLocalPath(), "LocalPath 9\r\nsecond line") << "a stored folder is read as it is";
}

// ---- mailbox folders ------------------------------------------------------------------------------

TEST_F(SyncTest, DeletingAMailboxFolderRemovesItsFilingsButNotTheTransmissions) {
    // inbox keeps the default flags; outbox is marked as an outbox.
    auto inbox = kp::Create<kv::TQuenbyGroup>(&connector());
    inbox->Store();
    auto outbox = kp::Create<kv::TQuenbyGroup>(&connector());
    outbox->SetIsOutbox(true);
    outbox->Store();
    std::vector<std::string> transmissions;
    for (int i = 0; i < 3; ++i) {
        auto entry = kp::Create<kv::TTransitLog>(&connector());
        entry->Store();
        transmissions.push_back(entry->Id());
    }
    // Files one transmission in one folder by storing a link row, and returns that link's Id.
    auto file = [&](const kv::TQuenbyGroup& folder, const std::string& transmission) {
        auto link = kp::Create<TTransitLogGroup_Link>(&connector());
        link->SetQuenbyGroupID(folder.Id());
        link->SetTransitLogID(transmission);
        link->Store();
        return link->Id();
    };
    file(*inbox, transmissions[0]);
    file(*inbox, transmissions[1]);
    // transmissions[1] is filed in both folders, so deleting the inbox must remove only the
    // inbox's own link to it.
    const std::string kept = file(*outbox, transmissions[1]);

    // Disposing the inbox removes both links carrying its QuenbyGroupID; the outbox link stays,
    // and no TransitLog row is deleted.
    inbox->Dispose();
    CommitAll();
    const auto links = db->Select("SELECT Id, QuenbyGroupID FROM TransitLogGroup_Link");
    EXPECT_EQ(links, (std::vector<std::vector<std::string>>{{kept, outbox->Id()}}));
    EXPECT_EQ(db->Count("TransitLog"), 3) << "the transmissions stay";
    // The remaining link still loads through the model.
    EXPECT_TRUE(kp::Retrieve<TTransitLogGroup_Link>(kept, &connector())) << "a filing left is a record as before";
}

// ---- the schema ------------------------------------------------------------------------------------

const std::vector<TDeclaredClass>& Declared() {
    // Each entry gives a class name, its parent class and its own attributes in registration
    // order; ExpectDeclaredAndBuilt compares them with the registry and with the built schema.
    static const std::vector<TDeclaredClass> classes = {
        {"TSyncShedule",
         "TBaseDocument",
         {"IsActive", "Correspondents", "CorrespondentType", "DeleteAfterDay", "Fields", "Friday", "FromDate",
          "LastActivity", "LocalPath", "Monday", "OnlyPatient", "PickList", "QPanelStr", "RepeatEvery", "Saturday",
          "SQLText", "StartTime", "Stylus", "Sunday", "SyncType", "Thursday", "Tuesday", "Wednesday", "Week"}},
        {"TSyncSheduleLocked", "TBaseMVObject", {}},
        {"TScheduleLastExecute", "TBaseMVObject", {"LastExecute"}},
        {"TFullInquirySchedule",
         "TBaseDocument",
         {"DailyDay",        "DailyType",          "EndDate",         "ForReview",           "IsRecurrence",
          "MergeType",       "MonthlyDayDay",      "MonthlyDayMonth", "MonthlyTheMonth",     "MonthlyTheType",
          "MonthlyTheTypeForDay", "MonthlyType",   "FlagnoteAuthor",  "FlagnoteCorrespondents", "Query",
          "RangeEndAfterCount", "RangeEndByDate",  "RangeType",       "RecurrenceType",      "StartDate",
          "Template",        "WeeklyFriday",       "WeeklyMonday",    "WeeklySaturday",      "WeeklySunday",
          "WeeklyThursday",  "WeeklyTuesday",      "WeeklyWednesday", "WeeklyWeek",          "YearlyEveryDay",
          "YearlyEveryMonth", "YearlyTheMonth",    "YearlyTheType",   "YearlyTheTypeForDay", "YearlyType"}},
        {"TServerTask",
         "TBaseMVObject",
         {"CorrespondentsID", "DocumentClass", "DocumentID", "LoggedUserID", "RespondentForLogClass",
          "RespondentForLogID", "RespondentID", "SendType", "TaskType", "TransitLogID"}},
        {"TSyncReport", "TBaseMVObject", {"BeginDate", "EndDate", "RTFReport", "SyncShedule", "Total"}},
        {"TSheduleReport",
         "TBaseMVObject",
         {"Document", "EventDate", "EventDescription", "EventResult", "QueryName", "Respondent", "RespondentName",
          "Shedule", "SheduleSubject", "SheduleType", "TemplateName"}},
        {"TSyncExportedObjects", "TBaseMVObject", {"LastDate", "ObjectClassID", "ObjectClassName", "Shedule"}},
        {"TSynchronization", "TBaseMVObject", {"Database1", "Database2", "Kind"}},
        {"TTransitLogGroup_Link", "TBaseMVObject", {"QuenbyGroupID", "TransitLogID"}},
        {"THL7ImportLog", "TBaseMVObject", {"FileName", "ImportDate", "ImportMessage", "Respondent", "RespondentName"}},
    };
    return classes;
}

TEST_F(SyncTest, EveryClassIsRegisteredWithItsAttributesInOrderAndBuilt) { ExpectDeclaredAndBuilt(*db, Declared()); }

TEST_F(SyncTest, TheColumnsRecordsAreLookedUpByAreIndexed) {
    // Table and column pairs that records are looked up by. Columns are written in upper case
    // because that is how Firebird's system tables store them, while the table name goes through
    // UPPER in the query.
    const std::pair<const char*, const char*> lookedUp[] = {
        {"ScheduleLastExecute", "ID"},
        {"SyncReport", "SYNCSHEDULEID"},
        {"SheduleReport", "SHEDULEID"},
        {"SyncExportedObjects", "SHEDULEID"},
        {"TransitLogGroup_Link", "QUENBYGROUPID"},
        {"TransitLogGroup_Link", "TRANSITLOGID"},
    };
    for (const auto& [table, column] : lookedUp) {
        // Counts only the indexes whose first segment (position 0) is the column, so an index
        // holding the column in a later position does not count.
        const auto rows = db->Select("SELECT COUNT(*) FROM RDB$INDICES i JOIN RDB$INDEX_SEGMENTS s "
                                     "ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME AND s.RDB$FIELD_POSITION = 0 "
                                     "WHERE i.RDB$RELATION_NAME = UPPER(?) AND s.RDB$FIELD_NAME = ?",
                                     {table, column});
        // Exactly one is expected, so a duplicate index on the same leading column fails as well.
        EXPECT_EQ(rows[0][0], "1") << table << "." << column;
    }
}

// The builder of earlier versions made TransitLogGroup_Link from a statement of its own; such a
// database upgrades keeping that table's columns and indexes, and serves the class.
TEST_F(ModelTest, ADatabaseWithTheEarlierFilingTableUpgradesAndKeepsItsRows) {
    // A new database file in a temporary folder, created with no schema.
    kv::testing::TempFolder folder("kv-sync-");
    kv::fb::Database database(kv::fb::testing::TestConnection(folder.Path() / "old.fdb"));
    database.Create();
    {
        kv::fb::Transaction transaction(database);
        transaction.Start();
        // Creates the filing table and its two indexes by hand, committing after each statement
        // with CommitRetaining so that each change is in place and the same transaction stays
        // usable for the insert.
        for (const char* sql : {
                 "CREATE TABLE TransitLogGroup_Link (Class VARCHAR(64) NOT NULL, Id VARCHAR(64) NOT NULL, "
                 "UpdateCount INTEGER, QuenbyGroupID VARCHAR(64), TransitLogID VARCHAR(64), PRIMARY KEY (Id))",
                 "CREATE INDEX XS_TRANSITLOGGROUP_LINK_TLOG ON TransitLogGroup_Link (TransitLogID)",
                 "CREATE INDEX XS_TRANSITLOGGROUP_LINK_GROUP ON TransitLogGroup_Link (QuenbyGroupID)",
             }) {
            database.ExecuteImmediate(transaction, sql);
            transaction.CommitRetaining();
        }
        // One filing row, 'OLD', pointing to folder 'FOLDER' and entry 'ENTRY', which the upgrade
        // must keep.
        database.ExecuteImmediate(transaction,
                                  "INSERT INTO TransitLogGroup_Link (Class, Id, UpdateCount, QuenbyGroupID, TransitLogID) "
                                  "VALUES ('TTransitLogGroup_Link', 'OLD', 1, 'FOLDER', 'ENTRY')");
        transaction.Commit();
    }
    {
        kv::fb::Transaction transaction(database);
        transaction.Start();
        std::vector<std::string> filingChanges;
        // Build returns one description per schema change; only those naming the filing table are
        // kept.
        for (const std::string& change : kp::SchemaBuilder().Build(database, transaction))
            if (change.find("TransitLogGroup_Link") != std::string::npos) filingChanges.push_back(change);
        // Every record keeps its last-update stamp; the earlier table had none.
        EXPECT_EQ(filingChanges, std::vector<std::string>{"Added column TransitLogGroup_Link.LastUpdated TIMESTAMP"});
        // After the build, Check reports no differences between the database and the registered
        // classes.
        EXPECT_EQ(kp::SchemaBuilder().Check(database, transaction), std::vector<std::string>{});
        // Commits only if Build or Check left the transaction open.
        if (transaction.InTransaction()) transaction.Commit();
    }

    kp::RelationalConnector connector(database);
    {
        // The row written by hand loads as a model record with its values intact.
        auto old = kp::Retrieve<TTransitLogGroup_Link>("OLD", &connector);
        ASSERT_TRUE(old);
        EXPECT_EQ(old->GetQuenbyGroupID(), "FOLDER");
        EXPECT_EQ(old->GetTransitLogID(), "ENTRY");
        // Storing a change shows that the upgraded table accepts updates.
        old->SetTransitLogID("ENTRY2");
        old->Store();
        // A folder with the Id 'FOLDER' is created only so that its disposal can be seen to remove
        // the filing that points to it.
        auto folderRecord = kp::Create<kv::TQuenbyGroup>(&connector);
        folderRecord->SetId("FOLDER");
        folderRecord->Store();
        folderRecord->Dispose();
    }
    while (connector.InTransaction()) connector.CommitTransaction();
    // Checked with a raw statement in a new transaction, after every level of the connector has
    // been committed.
    kv::fb::Transaction check(database);
    check.Start();
    kv::fb::Statement statement(database, check);
    statement.Prepare("SELECT COUNT(*) FROM TransitLogGroup_Link");
    statement.Execute();
    ASSERT_TRUE(statement.Fetch());
    // The upgraded table holds no rows after the folder's disposal.
    EXPECT_EQ(statement.GetInteger(0), 0) << "the folder's disposal removed the stored filing";
}

}  // namespace
}  // namespace kvtest
