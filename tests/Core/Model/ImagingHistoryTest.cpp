// Built as a program named like the imaging sibling's executable, so the documents' store takes
// the imaging sibling's branch: history records, and no size for other connectors.
#include <gtest/gtest.h>

#include "Core/Model/Documents/BaseDocument.h"
#include "Core/Model/History/Histories.h"
#include "Core/Model/History/HistoryManager.h"
#include "tests/Core/Model/DocumentsFixture.h"

namespace kvtest {
namespace {

using kv::TBaseDocument;

// Tests only make sense in the imaging sibling, so SetUp stops every test with a failed ASSERT
// when the program does not recognise itself as that sibling.
class ImagingHistoryTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        ASSERT_TRUE(kv::RunningInImagingSibling()) << "this program must carry the imaging sibling's name";
        secondUser = kp::Create<kv::TSecondUser>(&connector());
        secondUser->SetName("Scanner Desk");
        secondUser->Store();
        // Makes "Scanner Desk" the user that document stores record, for every test in this
        // fixture.
        kv::SetCurrentSecondUser(secondUser.get());
    }
    void TearDown() override {
        kv::SetCurrentSecondUser(nullptr);
        secondUser.Reset();
        DocumentTest::TearDown();
    }
    // Counts the BaseHistory rows of one class, read directly from the database.
    int Records(const char* cls) {
        return static_cast<int>(db->Select("SELECT Id FROM BaseHistory WHERE Class = ?", {cls}).size());
    }
    kp::Handle<kv::TSecondUser> secondUser;
};

// The first Store writes one create record. A second Store with nothing changed writes none. Each
// Store after a change writes one edit record, so the two changes give 2 edit records, while the
// create count stays at 1.
TEST_F(ImagingHistoryTest, StoreRecordsCreationThenEachChangedStore) {
    auto patient = Patient("P1");
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->SetRespondent(patient.get());
    doc->SetName("Scan");
    doc->Store();
    EXPECT_EQ(Records("TDocumentCreateHistory"), 1);
    EXPECT_EQ(Records("TDocumentEditHistory"), 0);
    doc->Store();
    EXPECT_EQ(Records("TDocumentEditHistory"), 0) << "nothing changed";
    doc->SetName("Scan, page 2");
    doc->Store();
    doc->SetField1("x");
    doc->Store();
    EXPECT_EQ(Records("TDocumentEditHistory"), 2);
    EXPECT_EQ(Records("TDocumentCreateHistory"), 1);
}

// A document on a second connector over the same database takes neither branch: its Store writes
// no create record and leaves FullSize empty.
TEST_F(ImagingHistoryTest, OtherConnectorsGetNoHistoryAndNoSize) {
    auto patient = Patient(VectorInput("C1-a"));
    kp::RelationalConnector other(db->Database());
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get(), &other);
    doc->SetRespondent(patient.get());
    doc->SetPDF("secret");
    doc->Store();
    EXPECT_EQ(Records("TDocumentCreateHistory"), 0);
    EXPECT_EQ(Column("BaseDocument", "FullSize", doc->Id()), "");
    doc.Reset();
}

}  // namespace
}  // namespace kvtest
