/*
 * Tests the THelpWindow, TExternalImportOptions, TOptions2 and TFileToNotCompress records on the
 * model database fixture. It checks that new and missing TOptions2 records read zero everywhere,
 * and that the records' attributes survive a store and a reload through a second connector. It
 * also checks how TFileToNotCompress's two static helpers treat the caller's transaction levels.
 * GetAllFilesExt reads inside whatever transaction is open. DeleteAllFilesExt commits every open
 * level and leaves the same number open again, and when the database refuses the delete it leaves
 * the levels as they were.
 */
#include "Core/Model/Settings/OtherSettings.h"

#include <gtest/gtest.h>

#include "tests/Core/Model/ModelChecks.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

using kv::TExternalImportOptions;
using kv::TFileToNotCompress;
using kv::THelpWindow;
using kv::TOptions2;

class OtherSettingsTest : public ModelDatabaseTest {};

TEST_F(OtherSettingsTest, NewSecondOptionsRecordReadsZeroEverywhere) {
    auto made = kp::Create<TOptions2>();
    // A created record and one made by retrieve-or-create of a missing id are both checked;
    // neither gets a non-zero default.
    auto missing = kp::Retrieve<TOptions2>("MISSING", nullptr, true);
    for (TOptions2* options : {made.get(), missing.get()}) {
        for (const auto& attribute : TOptions2::StaticMetadata().attributes()) {
            kp::AttributeValue zero;
            // Only Boolean, Integer and DateTime kinds are expected; any other kind is reported
            // and then compared against a default-constructed AttributeValue.
            switch (attribute->kind) {
                case kp::AttributeKind::Boolean: zero = false; break;
                case kp::AttributeKind::Integer: zero = std::int32_t{0}; break;
                case kp::AttributeKind::DateTime: zero = 0.0; break;
                default: ADD_FAILURE() << attribute->name << " has an unexpected kind";
            }
            EXPECT_EQ(options->GetAttributeValue(*attribute), zero) << attribute->name;
        }
    }
    // Twelve attributes in all, so adding or removing one fails here.
    EXPECT_EQ(TOptions2::StaticMetadata().attributes().size(), 12u);
}

TEST_F(OtherSettingsTest, RecordsStoreAndReadBackTheirAttributes) {
    // Whichever class the model registers as the user (a stand-in until the real one exists).
    auto creator =
        kp::Handle<kp::Object>::Adopt(kp::CreateObject(kp::ClassRegistry::instance().get("TCreator"), nullptr));
    auto help = kp::Create<THelpWindow>();
    // Creator is set through the generic reference setter; the raw row below shows it stored as a
    // class name and an id in two columns.
    help->SetReferencedObject(THelpWindow::Attribute_Creator, creator.get());
    help->SetEnabled(true);
    help->SetName("Vital signs");
    help->Store();

    auto imports = kp::Create<TExternalImportOptions>();
    double stamp = 45000.25;
    // Pre-increment gives each attribute a distinct value (45001.25, 45002.25, ...), so a swapped
    // column would show on read-back; every attribute is given a double.
    for (const auto& attribute : TExternalImportOptions::StaticMetadata().attributes())
        imports->SetAttributeValue(*attribute, stamp += 1.0);
    imports->Store();

    auto second = kp::Create<TOptions2>();
    second->SetForSigInitialSearchType(3);
    second->SetLastPwdHintDate(45100.5);
    second->SetVS_VerticalDisplay(true);
    second->Store();

    EXPECT_EQ(db->Select("SELECT CreatorClass, CreatorId, Enabled, Name FROM HelpWindow")[0],
              (std::vector<std::string>{"TCreator", creator->Id(), "1", "Vital signs"}));
    kp::RelationalConnector other(db->Database());
    auto loadedImports = kp::Retrieve<TExternalImportOptions>(imports->Id(), &other);
    ASSERT_TRUE(loadedImports);
    // Reset to the same start, so the loop rebuilds the same sequence in metadata order.
    stamp = 45000.25;
    for (const auto& attribute : TExternalImportOptions::StaticMetadata().attributes())
        EXPECT_EQ(loadedImports->GetAttributeValue(*attribute), kp::AttributeValue(stamp += 1.0)) << attribute->name;
    EXPECT_EQ(TExternalImportOptions::StaticMetadata().attributes().size(), 15u);
    auto loadedSecond = kp::Retrieve<TOptions2>(second->Id(), &other);
    ASSERT_TRUE(loadedSecond);
    EXPECT_EQ(loadedSecond->GetForSigInitialSearchType(), 3);
    EXPECT_EQ(loadedSecond->GetLastPwdHintDate(), 45100.5);
    EXPECT_TRUE(loadedSecond->GetVS_VerticalDisplay());
}

TEST_F(OtherSettingsTest, EveryAttributeOfTheRecordsReadsBack) {
    auto creator =
        kp::Handle<kp::Object>::Adopt(kp::CreateObject(kp::ClassRegistry::instance().get("TCreator"), nullptr));
    // Unlike in the test above, the creator is stored before it is passed as the Creator value to
    // ExpectOwnAttributesReadBack.
    creator->Store();
    ExpectOwnAttributesReadBack(*db, connector(),
                                {
                                    {&THelpWindow::StaticMetadata(), {{"Creator", creator.get()}}},
                                    {&TExternalImportOptions::StaticMetadata()},
                                    {&TOptions2::StaticMetadata()},
                                });
}

TEST_F(OtherSettingsTest, AllFilesExtListsEveryRowInOrderAndLeavesTheLevelAsItFoundIt) {
    EXPECT_EQ(TFileToNotCompress::GetAllFilesExt(&connector()), std::vector<std::string>{}) << "empty, not nothing";
    EXPECT_EQ(connector().TransactionLevel(), 0) << "a read opens no level the host would have to end";

    // A duplicate and an empty extension are both kept, and the list comes back in the order the
    // rows were stored.
    for (const char* ext : {".jpg", "zip", ".jpg", ""}) {
        auto file = kp::Create<TFileToNotCompress>();
        file->SetFileExt(ext);
        file->Store();
    }
    EXPECT_EQ(TFileToNotCompress::GetAllFilesExt(&connector()), (std::vector<std::string>{".jpg", "zip", ".jpg", ""}));
    connector().StartTransaction();
    auto pending = kp::Create<TFileToNotCompress>();
    pending->SetFileExt(".tar");
    pending->Store();
    // The row stored inside the open transaction is visible to this read, making five entries.
    const std::vector<std::string> inTransaction = TFileToNotCompress::GetAllFilesExt(&connector());
    EXPECT_EQ(inTransaction.size(), 5u) << "the host's pending row is read in its own transaction";
    EXPECT_EQ(connector().TransactionLevel(), 1) << "an active transaction is used as it is";
    // Rolling back drops the pending .tar row and returns the connector to level zero.
    connector().RollbackTransaction();
}

TEST_F(OtherSettingsTest, DeleteAllFilesExtEmptiesTheTableAndCommitsEveryLevel) {
    auto kept = kp::Create<THelpWindow>();
    kept->SetName("kept");
    kept->Store();
    auto file = kp::Create<TFileToNotCompress>();
    file->SetFileExt(".png");
    file->Store();
    // A row inserted directly, never loaded as an object, is deleted too.
    db->Execute("INSERT INTO FileToNotCompress (Class, Id, UpdateCount, FileExt) VALUES ('TFileToNotCompress', 'X', 1, "
                "'.gz')");

    // Two levels are opened so the test can see that all of them are committed and that two are
    // open again afterwards.
    connector().StartTransaction();
    connector().StartTransaction();
    TFileToNotCompress::DeleteAllFilesExt();
    EXPECT_EQ(db->Count("FileToNotCompress"), 0) << "deleted and committed";
    EXPECT_EQ(db->Count("HelpWindow"), 1);
    EXPECT_EQ(connector().TransactionLevel(), 2) << "the host's levels are open again";
    EXPECT_TRUE(file->IsPersistent()) << "objects in memory are not told";
}

// A refused delete raises the database's error, commits nothing and leaves the caller's levels
// open as they were.
TEST_F(OtherSettingsTest, AFailingDeleteAllFilesExtLeavesTheTransactionOpen) {
    db->Execute("INSERT INTO FileToNotCompress (Class, Id, UpdateCount, FileExt) VALUES ('TFileToNotCompress', 'X', 1, "
                "'.gz')");
    db->Execute("CREATE EXCEPTION E_EXT_REFUSED 'delete refused'");
    // The trigger raises the exception on any delete from the table, so DeleteAllFilesExt fails on
    // its first row.
    db->Execute("CREATE TRIGGER T_EXT_REFUSED FOR FileToNotCompress BEFORE DELETE AS BEGIN EXCEPTION E_EXT_REFUSED; END");
    connector().StartTransaction();
    connector().StartTransaction();
    try {
        TFileToNotCompress::DeleteAllFilesExt();
        ADD_FAILURE() << "the delete went through";
    } catch (const kv::fb::FirebirdError& error) {
        EXPECT_NE(std::string(error.what()).find("delete refused"), std::string::npos) << error.what();
    }
    EXPECT_EQ(connector().TransactionLevel(), 2) << "nothing committed, the levels stay";
    EXPECT_TRUE(connector().InTransaction());
    while (connector().InTransaction()) connector().RollbackTransaction();
    // After every level is rolled back, the single row is still there.
    EXPECT_EQ(db->Count("FileToNotCompress"), 1);
}

}  // namespace
}  // namespace kvtest
