/*
 * Checks that the history manager writes audit records that copy everything they show: the
 * signed-in second user's name and id, the session id, the respondent's names, account number and
 * id, and the document's name and id, so the rows still read correctly after the patient and
 * document are disposed. Before every test the fixture stores a second user, makes it current and
 * sets a session id; after each test it clears that user. Records joins the three history tables
 * by Id and reads the copied columns straight from the database. Later tests reread through a
 * fresh connector, so they see only committed rows.
 */
#include "Core/Model/History/HistoryManager.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

#include "Core/Model/History/Histories.h"
#include "Core/Model/People/Entities.h"
#include "tests/Core/Model/DocumentsFixture.h"
#include "tests/Core/Model/ModelChecks.h"

namespace kvtest {
namespace {

using kv::TBaseDocument;

// Every test starts with "Front Desk" as the current second user and "RUN-7" as the session, and
// expects both in each record it produces.
class HistoryTest : public DocumentTest {
protected:
    void SetUp() override {
        // Runs first so that connector() and author exist before the second user is created on
        // that connector.
        DocumentTest::SetUp();
        secondUser = kp::Create<kv::TSecondUser>(&connector());
        secondUser->SetName("Front Desk");
        secondUser->Store();
        kv::SetCurrentSecondUser(secondUser.get());
        kv::HistoryManager().SetSessionID("RUN-7");
    }
    void TearDown() override {
        // Clears the current user before the handle is released, so the current-user setting never
        // outlives the object it names.
        kv::SetCurrentSecondUser(nullptr);
        secondUser.Reset();
        DocumentTest::TearDown();
    }
    // One row per record of class cls, oldest first, with columns in the order selected: 0
    // SessionID, 1 UserName, 2 CurrentUserId, 3 AccNo, 4 FirstName, 5 LastName, 6 MiddleName, 7
    // PatientId, 8 document Name, 9 DocumentId. The inner joins return only records that have both
    // a patient part and a document part.
    std::vector<std::vector<std::string>> Records(const std::string& cls) {
        return db->Select(
            "SELECT h.SessionID, h.UserName, h.CurrentUserId, p.AccNo, p.FirstName, p.LastName, p.MiddleName, p.PatientId, "
            "d.Name, d.DocumentId FROM BaseHistory h JOIN BasePatientHistory p ON p.Id = h.Id "
            "JOIN BaseDocumentHistory d ON d.Id = h.Id WHERE h.Class = ? ORDER BY h.TheDate",
            {cls});
    }

    kp::Handle<kv::TSecondUser> secondUser;
};

TEST_F(HistoryTest, CreateRecordCopiesThePatientAndTheDocument) {
    // The account number is not set on the patient; it comes from a TRespondentInfo stored under
    // the same Id "P1", and the record is expected to pick it up from there.
    auto patient = Patient("P1");
    patient->SetFirstName("Mia");
    patient->SetLastName("Stone");
    patient->SetMI("Q");
    patient->SetDOB(30000);
    patient->Store();
    auto info = kp::Create<kv::TRespondentInfo>(&connector());
    info->SetId("P1");
    info->SetAccountNumber("ACC-42");
    info->Store();
    // The document is never stored in this test, yet the record still carries its name and id.
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->SetRespondent(patient.get());
    doc->SetName("X-ray");
    // The clock is read before the call, so the record's stamp can only be equal or later, apart
    // from the rounding tolerance below.
    const double before = kv::LocalNow();
    kv::HistoryManager().CreateDocument(doc.get());

    auto rows = Records("TDocumentCreateHistory");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"RUN-7", "Front Desk", secondUser->Id(), "ACC-42", "Mia", "Stone", "Q", "P1",
                                                 "X-ray", doc->Id()}));
    // The DOB and the time stamp are not among the joined columns, so the record is also loaded as
    // a model object to check them.
    auto stored = kp::Query("select * from TDocumentCreateHistory", &connector()).OpenAs<kv::TDocumentCreateHistory>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->GetDOB(), 30000);
    // Stored time stamps keep a ten-thousandth of a second, so the read-back stamp may lie below
    // the in-memory clock reading by less than one such tick.
    EXPECT_GE(stored[0]->GetTheDate(), before - 1.0 / (86400.0 * 10000.0));
}

// A TCreator as respondent has no respondent info, so column 3 (AccNo) reads as empty while column
// 4 still copies the first name.
TEST_F(HistoryTest, PlainCreatorGetsAnEmptyAccountNumber) {
    auto creator = kp::Create<kv::TCreator>(&connector());
    creator->SetFirstName("Cy");
    creator->Store();
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->SetRespondent(creator.get());
    kv::HistoryManager().EditDocument(doc.get());
    auto rows = Records("TDocumentEditHistory");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], "");
    EXPECT_EQ(rows[0][4], "Cy");
}

// Each EditDocument call adds a record of its own, with no deduplication, and edits never produce
// a create record.
TEST_F(HistoryTest, TwoEditsGiveTwoRecords) {
    auto patient = Patient("P2");
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->SetRespondent(patient.get());
    kv::HistoryManager().EditDocument(doc.get());
    kv::HistoryManager().EditDocument(doc.get());
    EXPECT_EQ(Records("TDocumentEditHistory").size(), 2u);
    EXPECT_TRUE(Records("TDocumentCreateHistory").empty());
}

// Three calls that must write nothing: a document with no respondent, a null document, and a
// document with a patient after the current second user was cleared. Counting BaseHistory covers
// every record class at once.
TEST_F(HistoryTest, NothingWithoutSecondUserOrRespondent) {
    auto patient = Patient("P3");
    auto withPatient = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    withPatient->SetRespondent(patient.get());
    auto withoutPatient = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    kv::HistoryManager().CreateDocument(withoutPatient.get());
    kv::HistoryManager().CreateDocument(nullptr);
    kv::SetCurrentSecondUser(nullptr);
    kv::HistoryManager().CreateDocument(withPatient.get());
    EXPECT_EQ(db->Count("BaseHistory"), 0);
}

// Disposing the document and the patient after the record was written leaves the copied values in
// place: column 8 is the document name and column 5 the patient's last name.
TEST_F(HistoryTest, RecordsOutliveTheirPatientAndDocument) {
    auto patient = Patient("P4");
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->SetRespondent(patient.get());
    doc->SetName("Kept");
    doc->Store();
    kv::HistoryManager().CreateDocument(doc.get());
    doc->Dispose();
    patient->Dispose();
    auto rows = Records("TDocumentCreateHistory");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][8], "Kept");
    EXPECT_EQ(rows[0][5], "P4");
}

// A worker thread stores documents through its own connector; the default connector belongs to
// the thread that set it, so the record must follow the document.
TEST_F(HistoryTest, WorkerThreadRecordsOnTheDocumentsConnector) {
    // Starts at -1 so that a worker that throws before counting is told apart from one that
    // counted zero records.
    int workerRecords = -1;
    std::string error;
    // Exceptions are caught inside the lambda, because one escaping a std::thread calls
    // std::terminate. The message is handed back for the main thread to check.
    std::thread([&] {
        try {
            // The worker's own database, whose connector is passed explicitly to every object
            // created below.
            ModelDatabase own;
            auto user = kp::Create<kv::TSecondUser>(&own.Connector());
            user->SetName("Night Shift");
            user->Store();
            kv::SetCurrentSecondUser(user.get());
            auto writer = kp::Create<kv::TCreator>(&own.Connector());
            writer->Store();
            auto patient = kp::Create<kv::TRespondent>(&own.Connector());
            patient->SetFirstName("Wren");
            patient->Store();
            auto doc = TBaseDocument::Create<kv::TPDFDocument>(writer.get(), &own.Connector());
            doc->SetRespondent(patient.get());
            kv::HistoryManager().CreateDocument(doc.get());
            // Cleared on both the normal path and the catch path, so the worker never leaves its
            // "Night Shift" user set as current.
            kv::SetCurrentSecondUser(nullptr);
            workerRecords = own.Count("BaseHistory");
        } catch (const std::exception& e) {
            kv::SetCurrentSecondUser(nullptr);
            error = e.what();
        }
    }).join();
    // Makes the fixture's user current again for the rest of the test and for TearDown.
    kv::SetCurrentSecondUser(secondUser.get());
    EXPECT_EQ(error, "");
    EXPECT_EQ(workerRecords, 1);
    EXPECT_EQ(db->Count("BaseHistory"), 0) << "nothing lands in the main thread's database";
}

TEST_F(HistoryTest, AHostsEventsAreStoredAtOnceAndReadBackByAFreshConnection) {
    auto patient = Patient("P5");
    patient->SetFirstName("Ada");
    patient->SetLastName("Moss");
    patient->Store();
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->SetRespondent(patient.get());
    doc->SetName("Scan");
    doc->Store();
    // The current creator is set so that the workstation login record can name it as its User. It
    // is cleared again once the session events are done.
    kv::SetCurrentCreator(author.get());
    kv::HistoryManager().Login(connector(), "DESK-9");
    kv::HistoryManager().OpenPatient(patient.get());
    kv::HistoryManager().ViewDocument(doc.get());
    kv::HistoryManager().PrintDocument(doc.get());
    kv::HistoryManager().Logout(connector());
    kv::SetCurrentCreator(nullptr);
    // Every event commits as it is written, so no transaction level is left open on the shared
    // connector.
    EXPECT_FALSE(connector().InTransaction()) << "each record commits and leaves no level open";

    // A separate connector over the same database sees only committed rows. This proves the
    // records are stored, not merely held in memory.
    kp::RelationalConnector fresh(db->Database());
    // Querying the common base class returns both the view and the print record. Metadata().name()
    // tells them apart, and ordering by TheDate puts the view first.
    kp::Query ofDocument("select * from TBaseDocumentHistory where Document = :Doc order by TheDate", &fresh);
    ofDocument.SetParam("Doc", doc->Id());
    std::vector<std::string> events;
    for (const auto& record : ofDocument.OpenAs<kv::TBaseDocumentHistory>()) {
        events.push_back(record->Metadata().name());
        EXPECT_EQ(record->GetUserName(), "Front Desk");
        EXPECT_EQ(record->GetSessionID(), "RUN-7");
        EXPECT_EQ(record->GetCurrentUser()->Id(), secondUser->Id());
        EXPECT_EQ(record->GetLastName(), "Moss");
        EXPECT_EQ(record->GetName(), "Scan");
        EXPECT_EQ(record->GetPatient()->Id(), "P5");
    }
    EXPECT_EQ(events, (std::vector<std::string>{"TDocumentViewHistory", "TDocumentPrintHistory"}));
    // OpenPatient produces a TPatientLogin that copies the patient's names and keeps a reference
    // to the patient.
    auto opened = kp::Query("select * from TPatientLogin", &fresh).OpenAs<kv::TPatientLogin>();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->GetFirstName(), "Ada");
    EXPECT_EQ(opened[0]->GetPatient()->Id(), "P5");
    EXPECT_EQ(opened[0]->GetUserName(), "Front Desk");
    // A single Login writes two records: a TLoginHistory for the second user and a
    // TWorkStationLoginHistory that holds the computer name and the current creator.
    auto logins = kp::Query("select * from TLoginHistory", &fresh).OpenAs<kv::TLoginHistory>();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]->GetCurrentUser()->Id(), secondUser->Id());
    auto workstations = kp::Query("select * from TWorkStationLoginHistory", &fresh).OpenAs<kv::TWorkStationLoginHistory>();
    ASSERT_EQ(workstations.size(), 1u);
    EXPECT_EQ(workstations[0]->GetComputerName(), "DESK-9");
    EXPECT_EQ(workstations[0]->GetUser()->Id(), author->Id());
    auto logouts = kp::Query("select * from TUnLoginHistory", &fresh).OpenAs<kv::TUnLoginHistory>();
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0]->GetUser()->Id(), secondUser->Id());
    // The logout happens after the login, so its stamp cannot be earlier.
    EXPECT_GE(logouts[0]->GetTheDate(), logins[0]->GetTheDate());
}

TEST_F(HistoryTest, AUserWithoutAWorkstationLoginIsNamedByTheLogin) {
    auto patient = Patient("P6");
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->SetRespondent(patient.get());
    doc->Store();
    // With no second user current, neither the view nor the login leaves a row.
    kv::SetCurrentSecondUser(nullptr);
    kv::HistoryManager().ViewDocument(doc.get());
    kv::HistoryManager().Login(connector(), "DESK-9");
    EXPECT_EQ(db->Count("BaseHistory"), 0) << "nobody is signed in";

    // The nickname is stored so that the view record can take it as the user name when only a
    // creator is current.
    author->SetNickName("hmarsh");
    author->Store();
    kv::SetCurrentCreator(author.get());
    kv::HistoryManager().ViewDocument(doc.get());
    kv::HistoryManager().Logout(connector());
    kv::SetCurrentCreator(nullptr);
    kp::RelationalConnector fresh(db->Database());
    auto views = kp::Query("select * from TDocumentViewHistory", &fresh).OpenAs<kv::TDocumentViewHistory>();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]->GetUserName(), "hmarsh");
    EXPECT_EQ(views[0]->GetCurrentUser()->Id(), author->Id());
    auto logouts = kp::Query("select * from TUnLoginHistory", &fresh).OpenAs<kv::TUnLoginHistory>();
    ASSERT_EQ(logouts.size(), 1u);
    // The logout record has no User reference because no second user is current at that point.
    EXPECT_EQ(logouts[0]->GetUser(), nullptr);
}

// Every attribute a history record has below the base object (the stamp of its last change is
// the base object's rule).
std::vector<const kp::AttributeMetadata*> RecordedAttributes(const kp::ClassMetadata& cls) {
    // Keeps the order of cls.allAttributes() and drops only the attributes owned by TBaseMVObject.
    std::vector<const kp::AttributeMetadata*> recorded;
    for (const kp::AttributeMetadata* attribute : cls.allAttributes())
        if (attribute->owner != &kv::TBaseMVObject::StaticMetadata()) recorded.push_back(attribute);
    return recorded;
}

// Builds one record of each history class by name, fills every recorded attribute through
// FillAttributes, stores it and reads it back through a fresh connector. There are 17 records in
// all: 3 built first and 14 in the loop. The counts expect 14 rows in BaseHistory and 3 in
// BaseLoginHistory, matching the three classes filled with the logins references.
TEST_F(HistoryTest, EveryHistoryClassIsStoredWithItsAttributes) {
    auto patient = Patient("P9");
    auto doc = TBaseDocument::Create<kv::TPDFDocument>(author.get());
    doc->SetRespondent(patient.get());
    doc->Store();
    // References by attribute name; the user of a login record is a creator, of a log-off the second user.
    const std::map<std::string, kp::Object*> patientRecords = {
        {"CurrentUser", secondUser.get()}, {"Patient", patient.get()}, {"Document", doc.get()}};
    const std::map<std::string, kp::Object*> logOffs = {{"CurrentUser", secondUser.get()}, {"User", secondUser.get()}};
    const std::map<std::string, kp::Object*> logins = {{"Respondent", patient.get()}, {"User", author.get()}};

    std::vector<kp::Handle<kp::Object>> records;
    // Creates the object from the class registry. The EXPECT reports an unregistered class, and
    // the throw stops the test before a null metadata pointer is dereferenced. Handles kept in
    // records own the objects until the read-back at the end.
    auto add = [&](const char* cls, const std::map<std::string, kp::Object*>& references) -> kp::Object& {
        const kp::ClassMetadata* meta = kp::ClassRegistry::instance().find(cls);
        EXPECT_NE(meta, nullptr) << cls;
        if (!meta) throw std::runtime_error(std::string(cls) + " is not registered");
        records.push_back(kp::Handle<kp::Object>::Adopt(kp::CreateObject(*meta, nullptr)));
        FillAttributes(*records.back(), RecordedAttributes(*meta), references);
        return *records.back();
    };
    // A reference dynamic_cast throws std::bad_cast if the registered class is not this type, so
    // the setters below always act on the expected class.
    auto& unlogin = dynamic_cast<kv::TUnLoginHistory&>(add("TUnLoginHistory", logOffs));
    // Overrides the filled value with known text, which the SQL checks at the end look up by Id.
    unlogin.SetUserName("Ann");
    unlogin.Store();
    auto& module = dynamic_cast<kv::TModuleHistory&>(add("TModuleHistory", {{"CurrentUser", secondUser.get()}}));
    module.SetModuleName("Scheduler");
    module.Store();
    auto& login = dynamic_cast<kv::TWorkStationLoginHistory&>(add("TWorkStationLoginHistory", logins));
    login.SetComputerName("DESK-1");
    login.Store();
    for (const char* cls : {"TLoginHistory", "TPatientLogin", "TPatientNew", "TPatientEdit", "TPatientDelete",
                            "TDocumentViewHistory", "TDocumentDeleteHistory", "TDocumentSendHistory", "TDocumentMailHistory",
                            "TDocumentFullScreenHistory", "TDocumentPrintHistory", "TDocumentPrintPreviewHistory",
                            "TLocalLoginHistory", "TGlobalLoginHistory"}) {
        // Only the two login classes take the login references (respondent and creator); every
        // other class in the list takes the patient-record references.
        const bool isLogin = std::string(cls) == "TLocalLoginHistory" || std::string(cls) == "TGlobalLoginHistory";
        add(cls, isLogin ? logins : patientRecords).Store();
    }
    EXPECT_EQ(db->Count("BaseHistory"), 14);
    EXPECT_EQ(db->Count("BaseLoginHistory"), 3);
    EXPECT_EQ(db->Select("SELECT ModuleName FROM ModuleHistory")[0][0], "Scheduler");

    kp::RelationalConnector fresh(db->Database());
    // Each record is compared, attribute by attribute, with what its class reads back from the
    // database.
    for (const auto& record : records) ExpectReadsBack(*record, fresh, RecordedAttributes(record->Metadata()));
    const auto names = db->Select("SELECT UserName FROM BaseHistory WHERE Id = ?", {unlogin.Id()});
    EXPECT_EQ(names, (std::vector<std::vector<std::string>>{{"Ann"}}));
    const auto computers = db->Select("SELECT ComputerName FROM BaseLoginHistory WHERE Id = ?", {login.Id()});
    EXPECT_EQ(computers, (std::vector<std::vector<std::string>>{{"DESK-1"}}));
}

}  // namespace
}  // namespace kvtest
