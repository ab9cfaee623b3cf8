// One pass through the whole model on a database made by the builder: users, patients and their
// charts written through the model, read back on a new connection (enciphered texts deciphered,
// stored columns not in the clear), and one patient's records disposed while the other patient
// and the audit histories stay.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Model/History/Histories.h"
#include "Core/Model/History/HistoryManager.h"
#include "Platform/RichText/RichEditor.h"
#include "Tools/dbbuilder/DbBuilder.h"
#include "Tools/demodata/SamplePractice.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {
namespace {

namespace sample = kv::sample;
using kv::TCreator;
using kv::TFlagnote;
using kv::TNotes;
using kv::TRespondent;
using kv::TRespondentAnswer;
using kv::TScript;
using kv::TSecondUser;
using kv::TVitalSigns;

// A connection to the test database with the model's connector as the default one.
class Session {
public:
    // Opens the file and builds the model's relational connector on that open database, then
    // registers it through SetDefault; the connector is held by pointer so the session decides
    // when it goes.
    explicit Session(const fs::path& file) : database_(kv::fb::testing::TestConnection(file)) {
        database_.Open();
        connector_ = std::make_unique<kp::RelationalConnector>(database_);
        kp::Connector::SetDefault(connector_.get());
    }
    // The default is cleared before the connector is freed, so the default never points at a
    // destroyed connector; the database member is destroyed only after this body.
    ~Session() {
        kp::Connector::SetDefault(nullptr);
        connector_.reset();
    }
    kp::RelationalConnector& Connector() { return *connector_; }
    kv::fb::Database& Database() { return database_; }

    // The first column of every row, read in a transaction of its own.
    std::vector<std::string> Column(const std::string& sql, const std::vector<std::string>& params = {}) {
        kv::fb::Transaction transaction(database_);
        transaction.Start();
        std::vector<std::string> values;
        {
            // The statement lives in an inner block so it is destroyed before the transaction
            // commits.
            kv::fb::Statement statement(database_, transaction);
            statement.Prepare(sql);
            // Parameters bind by position from 0, all as strings; a query with one ? takes a
            // one-element list such as {id}.
            for (std::size_t i = 0; i < params.size(); ++i) statement.SetString(static_cast<int>(i), params[i]);
            statement.Execute();
            while (statement.Fetch()) values.push_back(statement.GetString(0));
        }
        transaction.Commit();
        return values;
    }
    // Converts the first column of the first row; at(0) throws std::out_of_range when no row comes
    // back, and std::stoi throws on a value that is not a number, so it suits COUNT(*) queries.
    int Count(const std::string& sql, const std::vector<std::string>& params = {}) {
        return std::stoi(Column(sql, params).at(0));
    }

private:
    // Declared before connector_, so as a member it outlives the connector even without the
    // explicit reset.
    kv::fb::Database database_;
    std::unique_ptr<kp::RelationalConnector> connector_;
};

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessFolder();
        // Paired with FinalizeModelModule in TearDown, so every test starts and ends with the
        // model module set up once.
        kv::InitializeModelModule();
    }
    void TearDown() override { kv::FinalizeModelModule(); }

    kv::testing::TempFolder folder{"kv-e2e-"};
};

// What the first session wrote, by identifier.
struct Written {
    // Only identifiers are kept, so the read-back cannot lean on objects from the session that
    // wrote them.
    std::string doctor, login, ann, bob, questionnaire;
    std::string annResponse, annNote, annScript, annVitals;
    std::string bobResponse, bobNote;
    std::string annPopup, annPopupCopy, bobPopup;
    // Ann's answer ids in the response's order; the first one is used to check that its stored
    // name is enciphered.
    std::vector<std::string> annAnswers;
};

// The byte above 0x7F checks that enciphering and deciphering give back non-ASCII bytes unchanged.
const char kAnnNote[] = "Knee pain after a fall; X-ray ordered. \xC9tat stable.";  // Windows-1252 byte
const char kBobNote[] = "Follow-up in two weeks.";
const char kAnnPopup[] = "Call the patient about the X-ray result.";

TEST_F(EndToEndTest, APracticeWrittenThroughTheModelReadsBackAndOnePatientIsDisposedCleanly) {
    const fs::path file = folder.Path() / "practice.fdb";
    {
        std::ostringstream out, err;
        // Only a connection is passed and no --demo, so the builder makes a plain new practice
        // database; its errors go to err and show if the exit code is not 0.
        ASSERT_EQ(kv::dbbuilder::Run({kv::fb::testing::TestConnection(file).connection}, out, err), 0) << err.str();
        ASSERT_NE(out.str().find("Created database"), std::string::npos) << out.str();
    }

    // Declared outside the writing block so the identifiers outlive the first session.
    Written w;
    {
        // The block ends before the read-back, destroying every model object and the first
        // session, and with it that session's default connector.
        Session session(file);
        kp::Connector& connector = session.Connector();
        auto doctor = sample::AddUser(connector, "Ann", "Lee", "MD", "s3cret-doctor");
        // The life line is set after AddUser, so a second Store is needed to write it; its column
        // is checked below for clear text.
        doctor->SetLifeLine("call 555-0100");
        doctor->Store();
        auto login = sample::AddSecondUser(connector, "alee", "s3cret-login");
        // The current creator and second user are set before any record is made and cleared again
        // before the block ends.
        kv::SetCurrentCreator(doctor.get());
        kv::SetCurrentSecondUser(login.get());
        auto ann = sample::AddPatient(connector, "Ann", "Patient", 22000);
        auto bob = sample::AddPatient(connector, "Bob", "Patient", 25000);
        // The responses below give their answers in question order, so "Lisinopril 10mg" answers
        // "Medication?".
        auto questionnaire = sample::AddQuestionnaire(connector, *doctor, "Intake", {"Allergies?", "Medication?"});
        auto annResponse = sample::AddResponse(*doctor, *ann, *questionnaire, {"Penicillin", "Lisinopril 10mg"});
        auto bobResponse = sample::AddResponse(*doctor, *bob, *questionnaire, {"None", "None"});
        auto annNote = sample::AddNote(*doctor, *ann, "Fall", kAnnNote);
        auto bobNote = sample::AddNote(*doctor, *bob, "Follow-up", kBobNote);
        // Traced in the read-back: 400 mg three times a day gives a daily "1200 mg", and 21
        // tablets with 1 refill gives 21 * 2 = 42 dispensed.
        auto annScript = sample::AddPrescription(*doctor, *ann, {"Ibuprofen", "400mg", "tablet", "3", 21, 1, "With food."});
        sample::AddPrescription(*doctor, *bob, {"Salbutamol", "100mcg", "inhaler", "0", 1, 0, "When needed."});
        // The height 5.06 stands for 5 ft 6 in, which is the 66 in used in the BMI check below.
        auto annVitals = sample::AddVitalSigns(*doctor, *ann, {5.06, 152, 132, 84, 72, 98.4});
        sample::AddVitalSigns(*doctor, *bob, {5.11, 201, 126, 80, 66, 98.6});
        // The end counts expect one row per patient in AnketaAnswer, TestTrack, TestTrackDay,
        // TestResultHeader, ChronologicalFieldValue and TemplateFieldVal.
        sample::AddChartRecords(connector, *ann);
        sample::AddChartRecords(connector, *bob);
        // A pop-up note with a copy sent on (the copy names its main note) and its last-run record.
        auto annPopup = sample::AddPopupNote(*doctor, *ann, *login, "X-ray", kAnnPopup);
        // The copy has the same text; after MainPinID is set to the main note's id it must be
        // stored again. Both pop-ups must be gone after the disposal.
        auto annPopupCopy = sample::AddPopupNote(*doctor, *ann, *login, "X-ray", kAnnPopup);
        annPopupCopy->SetMainPinID(annPopup->Id());
        annPopupCopy->Store();
        // The last-run record takes the pop-up's id, and its row must go when the pop-up goes.
        auto lastRun = kp::Create<kv::TFlagnoteLastExecute>(&connector);
        lastRun->SetId(annPopup->Id());
        lastRun->SetLastExecute(46000.5);
        lastRun->Store();
        auto bobPopup = sample::AddPopupNote(*doctor, *bob, *login, "Reminder", "Bring the inhaler.");
        // Bob's relation to Ann goes with Ann.
        auto kin = kp::Create<kv::TKinRelation>(&connector);
        kin->SetRespondent(bob.get());
        kin->SetKin(ann.get());
        kin->Store();
        // The workstation records who created the notes, as the imaging program does.
        kv::HistoryManager().CreateDocument(annNote.get());
        kv::HistoryManager().CreateDocument(bobNote.get());
        // The last member is left empty here and filled from the response's answers next.
        w = {doctor->Id(),      login->Id(),     ann->Id(),       bob->Id(),         questionnaire->Id(),
             annResponse->Id(), annNote->Id(),   annScript->Id(), annVitals->Id(),   bobResponse->Id(),
             bobNote->Id(),     annPopup->Id(),  annPopupCopy->Id(), bobPopup->Id(), {}};
        for (int i = 0; i < annResponse->AnswerCount(); ++i) w.annAnswers.push_back(annResponse->GetAnswers(i)->Id());
        kv::SetCurrentSecondUser(nullptr);
        kv::SetCurrentCreator(nullptr);
    }

    Session session(file);
    kp::Connector& connector = session.Connector();
    // Read back on a new connection: nothing comes from the first session's objects.
    auto doctor = kp::Retrieve<TCreator>(w.doctor, &connector);
    ASSERT_TRUE(doctor);
    EXPECT_EQ(doctor->GetUserName(), "Ann Lee");
    // The model returns the clear password although the stored column is checked below to be
    // enciphered.
    EXPECT_EQ(doctor->GetPassword(), "s3cret-doctor");
    EXPECT_EQ(doctor->GetLifeLine(), "call 555-0100");
    auto login = kp::Retrieve<TSecondUser>(w.login, &connector);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->GetName(), "alee");
    EXPECT_EQ(login->GetPassword(), "s3cret-login");
    kv::SetCurrentCreator(doctor.get());

    auto ann = kp::Retrieve<TRespondent>(w.ann, &connector);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->GetFirstName(), "Ann");
    EXPECT_EQ(ann->GetDOB(), 22000);

    auto annNote = kp::Retrieve<TNotes>(w.annNote, &connector);
    ASSERT_TRUE(annNote);
    EXPECT_EQ(annNote->GetName(), "Fall");
    EXPECT_EQ(annNote->GetNote(), kAnnNote);
    // Compares pointers, so the note's respondent must be the very object retrieved above for that
    // id.
    EXPECT_EQ(annNote->GetRespondent(), ann.get());
    EXPECT_EQ(kp::Retrieve<TNotes>(w.bobNote, &connector)->GetNote(), kBobNote);

    auto popup = kp::Retrieve<TFlagnote>(w.annPopup, &connector);
    ASSERT_TRUE(popup);
    kv::richtext::RichEditor editor;
    // A pop-up's text is read by loading it into a rich editor, not from a string getter.
    popup->LoadToRichViewEdit(editor);
    EXPECT_EQ(editor.GetText(), kAnnPopup);
    EXPECT_EQ(popup->GetAuthorName(), "alee");
    // Also a pointer comparison with the login object retrieved above.
    EXPECT_EQ(popup->GetLocalAuthor(), login.get());
    popup.Reset();

    auto response = kp::Retrieve<TRespondentAnswer>(w.annResponse, &connector);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetName(), "Intake");
    ASSERT_EQ(response->AnswerCount(), 2);
    EXPECT_EQ(response->GetAnswers(0)->GetName(), "Penicillin");
    EXPECT_EQ(response->GetAnswers(1)->GetName(), "Lisinopril 10mg");
    EXPECT_EQ(response->GetAnswers(1)->GetQuestion()->GetName(), "Medication?");

    auto script = kp::Retrieve<TScript>(w.annScript, &connector);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->GetDrug(), "Ibuprofen");
    EXPECT_EQ(script->GetDaily(), "1200 mg");
    EXPECT_EQ(script->GetDispensed(), "42 tablet dispensed");
    // 42 tablets at 3 a day last 42 / 3 = 14 days.
    EXPECT_EQ(script->GetExpDate(), script->GetStartDate() + 14);  // 21 tablets and one refill, 3 a day

    auto vitals = kp::Retrieve<TVitalSigns>(w.annVitals, &connector);
    ASSERT_TRUE(vitals);
    EXPECT_EQ(vitals->GetSystolic(), 132);
    // 152 * 703 = 106856, divided by 66 * 66 = 4356, is about 24.53.
    EXPECT_NEAR(vitals->GetBMI(), 24.53, 0.01);  // 152 lb at 66 in: 152 * 703 / 66^2
    EXPECT_EQ(TVitalSigns::GetLastHeight(*ann, &connector), 5.06);

    // The file holds the enciphered texts, never the clear ones.
    auto stored = [&](const std::string& sql, const std::string& id) {
        // A missing row becomes "<no row>", so it fails the check below instead of throwing.
        const std::vector<std::string> values = session.Column(sql, {id});
        return values.empty() ? std::string("<no row>") : values[0];
    };
    const struct {
        std::string sql, id, plain;
    } enciphered[] = {
        {"SELECT Note FROM Notes WHERE Id = ?", w.annNote, kAnnNote},
        {"SELECT InternalPassword FROM Creator WHERE Id = ?", w.doctor, "s3cret-doctor"},
        {"SELECT InternalLifeLine FROM Creator WHERE Id = ?", w.doctor, "call 555-0100"},
        {"SELECT InternalPassword FROM SecondUser WHERE Id = ?", w.login, "s3cret-login"},
        {"SELECT InternalName FROM Answer WHERE Id = ?", w.annAnswers.at(0), "Penicillin"},
    };
    // Each stored value must be a non-empty row that does not contain the clear text.
    for (const auto& c : enciphered) {
        const std::string value = stored(c.sql, c.id);
        EXPECT_FALSE(value.empty()) << c.sql;
        EXPECT_NE(value, "<no row>") << c.sql;
        EXPECT_EQ(value.find(c.plain), std::string::npos) << c.sql << " holds the clear text: " << value;
    }

    // Ann's chart goes; Bob's chart, the questionnaire and the histories stay.
    const int histories = session.Count("SELECT COUNT(*) FROM BaseHistory");
    // The two CreateDocument calls made exactly these two.
    ASSERT_EQ(histories, 2);
    EXPECT_EQ(session.Count("SELECT COUNT(*) FROM BaseDocument WHERE RespondentId = ?", {w.ann}), 6);
    // Every look-up of the disposal goes through an index: no row is read by a table scan.
    const std::int64_t scanned = sample::ScannedRows(session.Database());
    // Returns the number of documents disposed, the 6 counted just above.
    EXPECT_EQ(sample::DisposePatientRecords(*ann), 6);
    // The counter is read before and after the disposal; any difference means a look-up read rows
    // by a table scan.
    EXPECT_EQ(sample::ScannedRows(session.Database()) - scanned, 0) << "a look-up of the disposal scans a table";
    // The handles to Ann's disposed records are released before the tables are counted again.
    ann.Reset();
    annNote.Reset();
    response.Reset();
    script.Reset();
    vitals.Reset();

    const struct {
        std::string sql;
        std::string id;
        int expected;
    } counts[] = {
        {"SELECT COUNT(*) FROM BaseDocument WHERE RespondentId = ?", w.ann, 0},
        {"SELECT COUNT(*) FROM Author WHERE Id = ?", w.ann, 0},
        {"SELECT COUNT(*) FROM Creator WHERE Id = ?", w.ann, 0},
        {"SELECT COUNT(*) FROM Respondent WHERE Id = ?", w.ann, 0},
        {"SELECT COUNT(*) FROM Notes WHERE Id = ?", w.annNote, 0},
        {"SELECT COUNT(*) FROM Script WHERE Id = ?", w.annScript, 0},
        {"SELECT COUNT(*) FROM VitalSigns WHERE Id = ?", w.annVitals, 0},
        {"SELECT COUNT(*) FROM RespondentAnswer WHERE Id = ?", w.annResponse, 0},
        {"SELECT COUNT(*) FROM Answer WHERE RespondentAnswerId = ?", w.annResponse, 0},
        {"SELECT COUNT(*) FROM RespondentAnswer_Answers WHERE ParentId = ?", w.annResponse, 0},
        // Tombstones of the permanently disposed records, for synchronisation.
        {"SELECT COUNT(*) FROM TDeletedObject WHERE Id = ?", w.annNote, 1},
        {"SELECT COUNT(*) FROM TDeletedObject WHERE Id = ?", w.ann, 1},
        {"SELECT COUNT(*) FROM Flagnote WHERE Id = ?", w.annPopup, 0},
        {"SELECT COUNT(*) FROM Flagnote WHERE Id = ?", w.annPopupCopy, 0},
        {"SELECT COUNT(*) FROM FlagnoteLastExecute WHERE Id = ?", w.annPopup, 0},
        {"SELECT COUNT(*) FROM BaseDocument WHERE RespondentId = ?", w.bob, 5},
        {"SELECT COUNT(*) FROM Flagnote WHERE Id = ?", w.bobPopup, 1},
        {"SELECT COUNT(*) FROM Respondent WHERE Id = ?", w.bob, 1},
        {"SELECT COUNT(*) FROM Answer WHERE RespondentAnswerId = ?", w.bobResponse, 2},
        {"SELECT COUNT(*) FROM Notes WHERE Id = ?", w.bobNote, 1},
        {"SELECT COUNT(*) FROM Questionnaire WHERE Id = ?", w.questionnaire, 1},
        {"SELECT COUNT(*) FROM Question WHERE QuestionnaireId = ?", w.questionnaire, 2},
        {"SELECT COUNT(*) FROM Creator WHERE Id = ?", w.doctor, 1},
        {"SELECT COUNT(*) FROM KinRelation WHERE KinId = ?", w.ann, 0},
        {"SELECT COUNT(*) FROM KinRelation WHERE RespondentId = ?", w.bob, 0},
        {"SELECT COUNT(*) FROM AnketaAnswer WHERE RespondentId = ?", w.ann, 0},
        {"SELECT COUNT(*) FROM TestTrack WHERE RespondentId = ?", w.ann, 0},
        {"SELECT COUNT(*) FROM TestTrackDay WHERE RespondentId = ?", w.ann, 0},
        {"SELECT COUNT(*) FROM TestResultHeader WHERE RespondentId = ?", w.ann, 0},
        {"SELECT COUNT(*) FROM ChronologicalFieldValue WHERE RespondentId = ?", w.ann, 0},
        {"SELECT COUNT(*) FROM TemplateFieldVal WHERE RespondentId = ?", w.ann, 0},
        {"SELECT COUNT(*) FROM AnketaAnswer WHERE RespondentId = ?", w.bob, 1},
        {"SELECT COUNT(*) FROM TestTrack WHERE RespondentId = ?", w.bob, 1},
        {"SELECT COUNT(*) FROM TestTrackDay WHERE RespondentId = ?", w.bob, 1},
        {"SELECT COUNT(*) FROM TestResultHeader WHERE RespondentId = ?", w.bob, 1},
        {"SELECT COUNT(*) FROM ChronologicalFieldValue WHERE RespondentId = ?", w.bob, 1},
        {"SELECT COUNT(*) FROM TemplateFieldVal WHERE RespondentId = ?", w.bob, 1},
        {"SELECT COUNT(*) FROM BaseDocumentHistory WHERE DocumentId = ?", w.annNote, 1},
        {"SELECT COUNT(*) FROM BasePatientHistory WHERE PatientId = ?", w.ann, 1},
    };
    // Each count binds its identifier: Ann's rows must be gone, with one tombstone each for her
    // and her note; Bob's rows, the shared questionnaire and the history rows must stay.
    for (const auto& c : counts) EXPECT_EQ(session.Count(c.sql, {c.id}), c.expected) << c.sql << " with " << c.id;
    // The disposal removes no history row.
    EXPECT_EQ(session.Count("SELECT COUNT(*) FROM BaseHistory"), histories);
    EXPECT_EQ(session.Count("SELECT COUNT(*) FROM TestResult"), 1) << "only Bob's result stays";

    // The history keeps its copies of the patient's name after the patient is gone.
    kp::Query query("select * from TDocumentCreateHistory where Document = :Document", &connector);
    query.SetParam("Document", w.annNote);
    const auto records = query.OpenAs<kv::TDocumentCreateHistory>();
    ASSERT_EQ(records.size(), 1u);
    // The first name, document name and login name come from the history record itself, since Ann
    // and her note are gone.
    EXPECT_EQ(records[0]->GetFirstName(), "Ann");
    EXPECT_EQ(records[0]->GetName(), "Fall");
    EXPECT_EQ(records[0]->GetUserName(), "alee");

    // Bob's chart still reads.
    auto bob = kp::Retrieve<TRespondent>(w.bob, &connector);
    ASSERT_TRUE(bob);
    // Bob's response still reads back through the model after Ann's answers are gone.
    EXPECT_EQ(kp::Retrieve<TRespondentAnswer>(w.bobResponse, &connector)->GetAnswers(0)->GetName(), "None");
    kv::SetCurrentCreator(nullptr);
}

}  // namespace
}  // namespace kvtest
