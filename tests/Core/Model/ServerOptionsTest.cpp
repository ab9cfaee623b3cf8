/*
 * Tests the per-thread cached ServerOptions record. kv::ServerOptions() requires exactly one row.
 * It loads that row once per thread through a connector, committing any open transaction levels
 * before the load and reopening them afterwards, and replaces the copy when a different connector
 * is passed. Each call repairs BackupPath and ExternalFilePath and stores the record, ignoring a
 * store that fails. Which repairs apply depends on the running program's file name, so those cases
 * run a copied probe executable under several names. Further tests cover the enciphered received
 * counter, its site pass phrase, the backup-time handler and the defaults of TServerOptions2.
 */
#include "Core/Model/Settings/ServerOptions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "Core/Model/Foundation/Infrastructure.h"
#include "Core/Utils/SystemProbes.h"
#include "Platform/System/System.h"
#include "tests/Core/Model/ModelFixture.h"
#include "tests/fixtures/RegistryValues.h"

namespace kvtest {
namespace {

using kv::TServerOptions;
using kv::TServerOptions2;

// Registry keys the tests write: the imaging program's AppPath, the builder's AppPath, the
// suite-wide pass phrase setting, and the shared-folders entry whose Common Documents value is the
// parent of the miscellaneous-files folder.
constexpr char kQuillonKey[] = "\\SOFTWARE\\Tarvolen\\Kestrovia\\Quillon";
constexpr char kDravelleKey[] = "\\SOFTWARE\\Tarvolen\\Kestrovia\\Dravelle";
constexpr char kSuiteKey[] = "\\SOFTWARE\\Tarvolen\\Kestrovia";
constexpr char kShellFolders[] = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";

// A site with the imaging program installed in <temp>/site/Imaging/ (so the old location of the
// miscellaneous files is <temp>/site/BitVexel) and two folders that exist.
class ServerOptionsTest : public ModelDatabaseTest {
protected:
    // The old location must exist, so the repair tests show that even an existing old folder is
    // reset. The two other folders give repairs real, existing paths to keep.
    void SetUp() override {
        ModelDatabaseTest::SetUp();
        fs::create_directories(Site() / "Imaging");
        fs::create_directories(Site() / "BitVexel");
        fs::create_directories(Site() / "Backups");
        fs::create_directories(Site() / "Files");
        kv::testing::WriteMachineString(kQuillonKey, "AppPath", (Site() / "Imaging").string() + "/");
        // MiscFiles sits under the process folder, which every test shares, so it is removed here;
        // each test can then tell whether a repair created it.
        fs::remove_all(MiscFiles());
    }

    fs::path Site() const { return folder_.Path() / "site"; }
    std::string Folder(const char* name) const { return (Site() / name).string(); }
    // A reset points ExternalFilePath here. The last check of the repair test confirms this equals
    // GetWorkDir() followed by MiscFiles.
    static std::string MiscFiles() { return (ProcessFolder() / "Kestrovia" / "MiscFiles").string(); }

    // Writes the row directly with SQL rather than through the model, so the record is first seen
    // by kv::ServerOptions() when it loads.
    void InsertRow(const std::string& id, const std::string& backupPath, const std::string& externalFilePath) {
        db->Execute("INSERT INTO ServerOptions (Class, Id, UpdateCount, BackupPath, ExternalFilePath) "
                    "VALUES ('TServerOptions', ?, 1, ?, ?)",
                    {id, backupPath, externalFilePath});
    }
    // A column of the one row as the connector's own transaction sees it (stored, not yet
    // committed by the caller).
    std::string Stored(const std::string& column) {
        kv::fb::Statement statement(connector().GetDatabase(), connector().ReadTransaction());
        statement.Prepare("SELECT " + column + " FROM ServerOptions");
        statement.Execute();
        // Returns the first row's value only. An empty table yields the marker "<no row>" instead
        // of throwing, so a missing row shows up as a failed comparison.
        return statement.Fetch() ? statement.GetString(0) : "<no row>";
    }

private:
    kv::testing::TempFolder folder_{"kv-serveroptions-"};
};

// No row and two rows both raise kv::Error with exactly the messages below, wording included. A
// failed look-up must leave the connector's transaction level at zero.
TEST_F(ServerOptionsTest, RaisesUnlessExactlyOneRowExists) {
    struct Case {
        std::vector<std::string> ids;
        const char* message;
    };
    const Case cases[] = {
        {{}, "There are no link record for Server Options."},
        {{"SITE1", "SITE2"}, "There are too many link records for Server Options."},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty table: the first case inserts nothing and the second
        // inserts two rows.
        db->Execute("DELETE FROM ServerOptions");
        for (const std::string& id : c.ids) InsertRow(id, Folder("Backups"), Folder("Files"));
        try {
            kv::ServerOptions();
            ADD_FAILURE() << "no error for " << c.ids.size() << " rows";
        } catch (const kv::Error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(connector().TransactionLevel(), 0) << "the look-up leaves no level open";
    }
    // Nothing was cached: once the site has its row, the next call loads it.
    db->Execute("DELETE FROM ServerOptions WHERE Id = 'SITE2'");
    EXPECT_EQ(kv::ServerOptions().Id(), "SITE1");
}

// The first call loads through the default connector and caches the result. A second call with
// that same connector returns the same object without rereading, so the later bell.wav update is
// not seen.
TEST_F(ServerOptionsTest, LoadsTheRowOnceAndKeepsTheCopyForTheThread) {
    InsertRow("SITE", Folder("Backups"), Folder("Files"));
    db->Execute("UPDATE ServerOptions SET ArrivalSoundFile = 'ding.wav', ResendCount = 4");
    TServerOptions& first = kv::ServerOptions();
    EXPECT_EQ(first.Id(), "SITE");
    EXPECT_EQ(first.GetArrivalSoundFile(), "ding.wav");
    EXPECT_EQ(first.GetResendCount(), 4);
    EXPECT_EQ(&first.GetConnector(), &connector());
    EXPECT_FALSE(connector().InTransaction()) << "the look-up leaves no level open";

    db->Execute("UPDATE ServerOptions SET ArrivalSoundFile = 'bell.wav'");
    TServerOptions& again = kv::ServerOptions(&connector());
    EXPECT_EQ(&again, &first) << "the same connector keeps the cached copy";
    EXPECT_EQ(again.GetArrivalSoundFile(), "ding.wav") << "changes of others are seen only after a reload";
}

// Two nested levels are open with an unstored module pending. The look-up commits both levels,
// which makes the module visible to the separate db handle, then loads the row and reopens two
// levels so the caller's nesting is unchanged.
TEST_F(ServerOptionsTest, CommitsEveryOpenLevelBeforeLoadingAndOpensThemAgain) {
    InsertRow("SITE", Folder("Backups"), Folder("Files"));
    connector().StartTransaction();
    connector().StartTransaction();
    auto module = kp::Create<kv::TVisibleModule>();
    module->SetName("pending");
    module->Store();
    ASSERT_EQ(db->Count("VisibleModule"), 0) << "not committed yet";

    kv::ServerOptions();
    EXPECT_EQ(db->Count("VisibleModule"), 1) << "both nested levels were committed";
    EXPECT_EQ(connector().TransactionLevel(), 2) << "the host's levels are open again";
    while (connector().InTransaction()) connector().CommitTransaction();
}

// Passing a different connector replaces the cached copy with one bound to that connector. Calling
// with no connector returns whatever is cached.
TEST_F(ServerOptionsTest, AnotherConnectorReplacesTheCopyAndNoneKeepsIt) {
    InsertRow("SITE", Folder("Backups"), Folder("Files"));
    kv::ServerOptions();
    {
        kp::RelationalConnector other(db->Database());
        TServerOptions& replaced = kv::ServerOptions(&other);
        EXPECT_EQ(&replaced.GetConnector(), &other);
        EXPECT_EQ(&kv::ServerOptions(), &replaced) << "no connector: whatever is cached";
        // The copy goes before its connector does.
        kv::FreeServerOptions();
    }
    // The copy was freed, so this call loads afresh and binds to the default connector again.
    TServerOptions& back = kv::ServerOptions(&connector());
    EXPECT_EQ(&back.GetConnector(), &connector());
}

// The connector of the cached copy is destroyed without FreeServerOptions. The next call without a
// connector must then read the record again through the default connector.
TEST_F(ServerOptionsTest, ACopyWhoseConnectorWentIsReadAgain) {
    InsertRow("SITE", Folder("Backups"), Folder("Files"));
    {
        kp::RelationalConnector other(db->Database());
        kv::ServerOptions(&other);
    }
    TServerOptions& again = kv::ServerOptions();
    EXPECT_EQ(&again.GetConnector(), &connector()) << "read again through the default connector";
    EXPECT_EQ(again.GetBackupPath(), Folder("Backups"));
}

// The cache is per thread. A worker with its own connector gets a distinct object without the
// handler, which is never stored. Its later calls return that same copy, and its sound change
// never reaches the main thread's copy.
TEST_F(ServerOptionsTest, SecondThreadGetsItsOwnCachedRecord) {
    InsertRow("SITE", Folder("Backups"), Folder("Files"));
    db->Execute("UPDATE ServerOptions SET ArrivalSoundFile = 'ding.wav'");
    TServerOptions& mine = kv::ServerOptions();
    EXPECT_FALSE(connector().InTransaction()) << "the look-up leaves no level open";
    // Not stored: only this very object carries it.
    mine.SetOnBackupTimeChanged([](TServerOptions&) {});

    // The worker's results are copied out and checked after join, so every assertion runs on the
    // test's own thread. theirsHasHandler starts true, so a worker that never sets it fails the
    // check.
    const TServerOptions* theirs = nullptr;
    std::string theirSound;
    bool theirsHasHandler = true;
    bool boundToTheirConnector = false;
    bool sameOnSecondCall = false;
    std::string threadError;
    std::thread worker([&] {
        try {
            // Connectors belong to one thread: the worker opens the database itself.
            kv::fb::Database database({db->Database().DatabaseName(), "", ""});
            database.Open();
            kp::RelationalConnector own(database);
            TServerOptions& options = kv::ServerOptions(&own);
            theirs = &options;
            theirSound = options.GetArrivalSoundFile();
            theirsHasHandler = static_cast<bool>(options.GetOnBackupTimeChanged());
            boundToTheirConnector = &options.GetConnector() == &own;
            options.SetArrivalSoundFile("worker.wav");
            sameOnSecondCall = &kv::ServerOptions() == &options;
            // Frees the worker's copy while its connector still exists, because the copy must go
            // before its connector.
            kv::FreeServerOptions();
        } catch (const std::exception& error) {
            threadError = error.what();
        }
    });
    worker.join();
    ASSERT_EQ(threadError, "");
    EXPECT_NE(theirs, &mine);
    EXPECT_EQ(theirSound, "ding.wav");
    EXPECT_FALSE(theirsHasHandler) << "the worker loaded a copy of its own";
    EXPECT_TRUE(boundToTheirConnector);
    EXPECT_TRUE(sameOnSecondCall) << "the worker's later calls return its own copy";
    TServerOptions& after = kv::ServerOptions();
    EXPECT_TRUE(after.GetOnBackupTimeChanged()) << "the worker's calls leave this thread's copy cached";
    EXPECT_EQ(&after, &mine);
    EXPECT_EQ(mine.GetArrivalSoundFile(), "ding.wav") << "nothing merges the copies of different threads";
}

// ---- folder repairs in a program that is neither sibling (this test program) ----------------

TEST_F(ServerOptionsTest, BackupPathOfAnotherProgramStaysButTheRecordIsStored) {
    // This test program is neither sibling, so a missing backup folder is kept as stored. The call
    // still stores the record.
    const std::string gone = Folder("deleted-backups");
    InsertRow("SITE", gone, Folder("Files"));
    TServerOptions& options = kv::ServerOptions();
    EXPECT_EQ(options.GetBackupPath(), gone);

    options.SetArrivalSoundFile("changed.wav");
    // The second call returns the cached copy and stores it again, which writes the unsaved
    // ArrivalSoundFile change to the row.
    kv::ServerOptions();
    EXPECT_EQ(Stored("ArrivalSoundFile"), "changed.wav") << "the repair stores the record anyway";
    EXPECT_EQ(Stored("BackupPath"), gone);
}

// Only an empty value or the exact old location resets ExternalFilePath to MiscFiles and creates
// that folder. Other letter case or a trailing separator does not count as the old location, and
// any other folder is kept whether or not it exists.
TEST_F(ServerOptionsTest, MiscellaneousFilesFolderRepairs) {
    struct Case {
        const char* label;
        std::string stored;
        bool reset;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"the old location, although it exists", Folder("BitVexel"), true},
        {"the old location in other letter case", (Site() / "bitvexel").string(), false},
        {"the old location with a trailing separator", Folder("BitVexel") + "/", false},
        {"an existing other folder", Folder("Files"), false},
        {"a missing other folder", Folder("no-such-folder"), false},
    };
    for (const Case& c : cases) {
        // Each case clears the folder, replaces the row and frees the cached copy, so the repair
        // runs on a fresh load.
        fs::remove_all(MiscFiles());
        db->Execute("DELETE FROM ServerOptions");
        InsertRow("SITE", Folder("Backups"), c.stored);
        kv::FreeServerOptions();
        const std::string path = kv::ServerOptions().GetExternalFilePath();
        const std::string expected = c.reset ? MiscFiles() : c.stored;
        EXPECT_EQ(path, expected) << c.label;
        EXPECT_EQ(Stored("ExternalFilePath"), expected) << c.label;
        EXPECT_EQ(fs::is_directory(MiscFiles()), c.reset) << c.label << ": created only on a reset";
        while (connector().InTransaction()) connector().RollbackTransaction();
    }
    // The concatenation holds only if GetWorkDir() ends with a separator.
    EXPECT_EQ(kv::GetWorkDir() + "MiscFiles", MiscFiles());
}

// Common Documents points at a folder that does not exist, so creating MiscFiles beneath it fails
// with EInOutError. The path was already set on the cached copy, so after the setting is restored
// the next call returns that path, and the missing parent is never created.
TEST_F(ServerOptionsTest, MiscellaneousFilesFolderThatCannotBeCreatedRaisesAnInputOutputError) {
    InsertRow("SITE", Folder("Backups"), "");
    const std::string nowhere = Folder("no-documents");
    kv::testing::WriteMachineString(kShellFolders, "Common Documents", nowhere);
    EXPECT_THROW(kv::ServerOptions(), kv::EInOutError) << "only one level is created";
    kv::testing::WriteMachineString(kShellFolders, "Common Documents", ProcessFolder().string());
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_EQ(kv::ServerOptions().GetExternalFilePath(), nowhere + "/Kestrovia/MiscFiles")
        << "the new value was already set in memory";
}

// The repairs store the record and ignore a store that fails: the call returns the record, whose
// repaired value stays in memory while the row keeps the old one.
TEST_F(ServerOptionsTest, AFailingStoreOfTheRepairsIsIgnored) {
    // A trigger that raises on every update makes each store of the record fail.
    db->Execute("CREATE EXCEPTION E_OPTIONS_REFUSED 'options refused'");
    db->Execute("CREATE TRIGGER T_REFUSE_OPTIONS FOR ServerOptions BEFORE UPDATE AS BEGIN "
                "EXCEPTION E_OPTIONS_REFUSED; END");
    InsertRow("SITE", Folder("Backups"), "");
    TServerOptions* options = nullptr;
    // The refusal is swallowed: the call returns the record with ExternalFilePath repaired in
    // memory, while the row keeps the empty value.
    EXPECT_NO_THROW(options = &kv::ServerOptions());
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetExternalFilePath(), MiscFiles());
    EXPECT_EQ(Stored("ExternalFilePath"), "") << "the store was refused";

    // Every later call stores again and ignores the refusal again.
    options->SetArrivalSoundFile("changed.wav");
    EXPECT_NO_THROW(kv::ServerOptions());
    EXPECT_EQ(options->GetArrivalSoundFile(), "changed.wav");
    EXPECT_EQ(Stored("ArrivalSoundFile"), "");
}

// ---- attributes with rules -------------------------------------------------------------------

TEST_F(ServerOptionsTest, ReceivedCountIsKeptEnciphered) {
    // A new record reports "0" before any value is set. The getter deciphers what the setter
    // stored, so the stored text differs from the plain value, and the expected cipher texts are
    // compared as they stand.
    auto options = kp::Create<TServerOptions>();
    EXPECT_EQ(options->GetZorvReceivedCount(), "0") << "nothing stored yet";
    // Cipher texts of the suite's counter phrase (AES-256), as the other programs write them.
    options->SetZorvReceivedCount("A");
    EXPECT_EQ(options->StoredZorvReceivedCount(), "JsTNjMgrt/VjVFgHO0jEnA==");
    EXPECT_EQ(options->GetZorvReceivedCount(), "A");
    options->SetZorvReceivedCount("1234");
    EXPECT_EQ(options->GetZorvReceivedCount(), "1234");
    EXPECT_NE(options->StoredZorvReceivedCount(), "1234");

    // A row written by SQL with a cipher text produced elsewhere must decipher to the plain
    // counter when retrieved.
    db->Execute("INSERT INTO ServerOptions (Class, Id, UpdateCount, ZorvReceivedCount) VALUES ('TServerOptions', "
                "'PEER', 1, '2AJaH0vqrGGJNK1UGyf+qg==')");
    auto written = kp::Retrieve<TServerOptions>("PEER");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->GetZorvReceivedCount(), "ABCDEFGHIJKLMNO");
}

// The pass phrase is read from the suite key when the value is set, so changing it between two
// calls changes the stored text. An empty setting falls back to the default phrase and reproduces
// the cipher text of the previous test.
TEST_F(ServerOptionsTest, CounterPassPhraseIsASiteSetting) {
    kv::testing::WriteMachineString(kSuiteKey, "ServerCounterPassPhrase", "ANOTHER_PHRASE");
    auto options = kp::Create<TServerOptions>();
    options->SetZorvReceivedCount("A");
    const std::string underOther = options->StoredZorvReceivedCount();
    EXPECT_EQ(options->GetZorvReceivedCount(), "A");
    kv::testing::WriteMachineString(kSuiteKey, "ServerCounterPassPhrase", "");
    options->SetZorvReceivedCount("A");
    EXPECT_NE(underOther, options->StoredZorvReceivedCount());
    EXPECT_EQ(options->StoredZorvReceivedCount(), "JsTNjMgrt/VjVFgHO0jEnA==") << "an empty value means the default";
}

// The handler is optional. Once set, it is called once per SetBackupTime with the record itself,
// after the new value is in place.
TEST_F(ServerOptionsTest, BackupTimeSetterNotifiesWithTheRecord) {
    auto options = kp::Create<TServerOptions>();
    options->SetBackupTime(0.25);  // no handler: nothing to call
    std::vector<std::pair<TServerOptions*, double>> calls;
    options->SetOnBackupTimeChanged(
        [&](TServerOptions& sender) { calls.emplace_back(&sender, sender.GetBackupTime()); });
    options->SetBackupTime(0.75);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, options.get());
    EXPECT_EQ(calls[0].second, 0.75) << "called after the value is stored";
}

// A created record and a missing id retrieved with the last argument true both carry the resolver
// defaults. A row loaded from the table gets only its column values, so unset points read 0 and
// unset flags read false.
TEST_F(ServerOptionsTest, SecondRecordsResolverDefaults) {
    auto made = kp::Create<TServerOptions2>();
    auto missing = kp::Retrieve<TServerOptions2>("MISSING", nullptr, true);
    for (TServerOptions2* options : {made.get(), missing.get()}) {
        EXPECT_TRUE(options->GetResolverAutoMerge());
        EXPECT_TRUE(options->GetResolverDataStatAuto());
        EXPECT_TRUE(options->GetResolverChartChangeAuto());
        EXPECT_TRUE(options->GetResolverHL7Auto());
        EXPECT_EQ(options->GetResolverAutoMergePoints(), 21);
        EXPECT_EQ(options->GetResolverDataStatPoints(), 21);
        EXPECT_EQ(options->GetResolverChartChangePoints(), 21);
        EXPECT_EQ(options->GetResolverHL7Points(), 21);
        EXPECT_EQ(options->GetAutoLogOutTimeout(), 0);
        EXPECT_FALSE(options->GetShowFlagnoteInFocus());
    }
    db->Execute("INSERT INTO ServerOptions2 (Class, Id, UpdateCount, ResolverHL7Points) VALUES ('TServerOptions2', "
                "'STORED', 1, 7)");
    auto loaded = kp::Retrieve<TServerOptions2>("STORED");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetResolverHL7Points(), 7);
    EXPECT_EQ(loaded->GetResolverAutoMergePoints(), 0) << "a loaded record gets no defaults";
    EXPECT_FALSE(loaded->GetResolverAutoMerge());
}

// ---- folder repairs by running program ---------------------------------------------------------

// Copies the probe under a program's name into a folder of its own and runs it on a fresh
// database there; returns the lines it wrote.
std::vector<std::string> RunProbeAs(const fs::path& root, const std::string& programName, const std::string& backupPath,
                                    const std::string& externalFilePath) {
    // The counter gives each run its own folder across calls, so databases and result files of
    // earlier runs never collide.
    static int runs = 0;
    const fs::path folder = root / ("run" + std::to_string(++runs));
    fs::create_directories(folder);
    const fs::path program = folder / programName;
    // KV_SERVEROPTIONS_PROBE is the built probe. Copying it under the given name makes that the
    // running program's name, which the repairs inspect.
    fs::copy_file(KV_SERVEROPTIONS_PROBE, program, fs::copy_options::overwrite_existing);
    // Gives the owner execute permission on the copy so it can be started.
    fs::permissions(program, fs::perms::owner_all);
    const fs::path result = folder / "result.txt";
    kv::sys::StartOptions options;
    // With wait set, StartProgram returns only after the probe exits, so the exit code and result
    // file are complete.
    options.wait = true;
    const kv::sys::StartResult run =
        kv::sys::StartProgram(program, {folder.string(), backupPath, externalFilePath, result.string()}, options);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> lines;
    std::istringstream text(kv::testing::ReadFileBytes(result));
    // Splits on newlines. A failed run writes one "error: ..." line, which then fails the
    // comparison against four expected lines.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

TEST_F(ServerOptionsTest, FolderRepairsDependOnTheRunningProgram) {
    // The builder's AppPath plus Backup becomes the repaired backup path in the builder cases,
    // although that folder is never created.
    kv::testing::WriteMachineString(kDravelleKey, "AppPath", Folder("Builder") + "/");
    const std::string missing = Folder("gone");
    struct Case {
        const char* program;
        std::string backupPath;
        std::string externalFilePath;
        std::string repairedBackup;
        std::string repairedExternal;
    };
    const Case cases[] = {
        // The questionnaire builder: its database folder; a missing files folder stays.
        {"Pintrel", missing, missing, Folder("Builder") + "/Backup", missing},
        // The imaging program: its database folder; a missing files folder is reset.
        {"Kestrovia", missing, missing, Folder("Imaging") + "/Backup", MiscFiles()},
        {"Kestrovia", "", Folder("Files"), Folder("Imaging") + "/Backup", Folder("Files")},
        // Any other program leaves both.
        {"Harrowline", missing, missing, missing, missing},
        // An existing backup folder stays in any program; the old files location never does.
        {"Pintrel", Folder("Backups"), Folder("BitVexel"), Folder("Backups"), MiscFiles()},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = RunProbeAs(Site(), c.program, c.backupPath, c.externalFilePath);
        // The probe writes the values as repaired, then as read back from its table. Both pairs
        // must equal the expected repair, which shows the repair was stored.
        const std::vector<std::string> expected = {c.repairedBackup, c.repairedExternal, c.repairedBackup,
                                                   c.repairedExternal};
        EXPECT_EQ(lines, expected) << c.program << " with \"" << c.backupPath << "\", \"" << c.externalFilePath
                                   << "\" (repaired, then stored)";
    }
}

}  // namespace
}  // namespace kvtest
