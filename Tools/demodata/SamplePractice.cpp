/*
 * Builds a sample practice through the persistence model, and takes one patient's records apart
 * again. Each Add function creates its objects with kp::Create, or with TBaseDocument::Create from
 * the author for document kinds, then sets their fields, stores the parts before the whole that
 * lists them, and returns the handle. BuildDemoPractice chains these pieces in one transaction,
 * with the doctor made the current creator and workstation login, and restores the previous ones
 * whether it commits or rolls back. DisposePatientRecords works the other way: documents first,
 * then the records that name the patient, then the patient. ScannedRows and HasPeople read the
 * Firebird database directly instead of going through the model.
 */
#include "Tools/demodata/SamplePractice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Core/Model/Clinical/Laboratory.h"
#include "Core/Model/Clinical/Templates.h"
#include "Core/Model/History/HistoryManager.h"
#include "Core/Model/People/Entities.h"
#include "Core/Model/People/Insurance.h"
#include "Platform/Firebird/Firebird.h"
#include "Platform/RichText/RichEditor.h"

namespace kv::sample {

// The login is stored as the nick name; with the header's default it is the empty string.
kp::Handle<TCreator> AddUser(kp::Connector& connector, const std::string& firstName, const std::string& lastName,
                             const std::string& title, const std::string& password, const std::string& login) {
    auto user = kp::Create<TCreator>(&connector);
    user->SetNickName(login);
    user->SetFirstName(firstName);
    user->SetLastName(lastName);
    user->SetTitle(title);
    user->SetPassword(password);
    // A single Store writes all the fields set above; nothing of the user reaches the database
    // before it.
    user->Store();
    return user;
}

kp::Handle<TSecondUser> AddSecondUser(kp::Connector& connector, const std::string& name, const std::string& password) {
    auto login = kp::Create<TSecondUser>(&connector);
    login->SetName(name);
    login->SetPassword(password);
    login->Store();
    return login;
}

kp::Handle<TRespondent> AddPatient(kp::Connector& connector, const std::string& firstName, const std::string& lastName,
                                   kp::DateTime dateOfBirth, TCreator* provider) {
    // The provider may be null, since the header defaults it to nullptr and it is passed straight
    // to SetProviderInPractice.
    auto patient = kp::Create<TRespondent>(&connector);
    patient->SetProviderInPractice(provider);
    patient->SetFirstName(firstName);
    patient->SetLastName(lastName);
    patient->SetDOB(dateOfBirth);
    // The sample's patients belong to no entity, so the model takes them for patients of another
    // practice and leaves their picture library to the host: the sample keeps it, as the
    // practice's own patients' libraries are kept.
    patient->GetIdentificationPictures()->Store();
    patient->Store();
    return patient;
}

kp::Handle<TQuestionnaire> AddQuestionnaire(kp::Connector& connector, TCreator& creator, const std::string& name,
                                            const std::vector<std::string>& questions) {
    // The questionnaire is created first so that each question can point back to it before either
    // is stored.
    auto questionnaire = kp::Create<TQuestionnaire>(&connector);
    questionnaire->SetName(name);
    questionnaire->SetCreator(&creator);
    questionnaire->SetFileDate(LocalNow());
    // Visual positions run from 0 in the order of the texts, so three questions get 0, 1 and 2.
    int position = 0;
    for (const std::string& text : questions) {
        auto question = kp::Create<TFreeFormQuestion>(&connector);
        question->SetName(text);
        question->SetVisualPos(position++);
        question->SetQuestionnaire(questionnaire.get());
        // Each question is stored before it is added to the list, and the questionnaire is stored
        // last, after the whole list is built.
        question->Store();
        questionnaire->AddQuestions(question.get());
    }
    questionnaire->Store();
    return questionnaire;
}

kp::Handle<TRespondentAnswer> AddResponse(TCreator& author, TRespondent& patient, TQuestionnaire& questionnaire,
                                          const std::vector<std::string>& answers) {
    // The response is a document created from its author; its answers are then created on the
    // response's own connector.
    auto response = TBaseDocument::Create<TRespondentAnswer>(&author);
    response->SetRespondent(&patient);
    response->SetQuestionnaire(&questionnaire);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto answer = kp::Create<TAnswer>(&response->GetConnector());
        // Answers pair with questions by index. An answer past the last question is kept but gets
        // no question, so four answers to a three-question form leave the fourth unlinked.
        if (i < static_cast<std::size_t>(questionnaire.QuestionCount())) answer->SetQuestion(questionnaire.GetQuestions(static_cast<int>(i)));
        answer->SetName(answers[i]);
        answer->SetRespondentAnswer(response.get());
        answer->Store();
        response->AddAnswers(answer.get());
    }
    // The response is marked answered even when the answers list is empty.
    response->SetIsAnswered(true);
    response->Store();
    return response;
}

kp::Handle<TNotes> AddNote(TCreator& author, TRespondent& patient, const std::string& name, const std::string& text) {
    auto note = TBaseDocument::Create<TNotes>(&author);
    note->SetName(name);
    // The text is enciphered with the patient's key, so the patient comes first.
    note->SetRespondent(&patient);
    note->SetNote(text);
    note->Store();
    return note;
}

kp::Handle<TFlagnote> AddPopupNote(TCreator& author, TRespondent& patient, TSecondUser& localAuthor,
                                   const std::string& name, const std::string& text) {
    // The note is linked to the patient and the local author before its rich text is saved.
    auto note = TBaseDocument::Create<TFlagnote>(&author);
    note->SetName(name);
    note->SetRespondent(&patient);
    note->SetLocalAuthor(&localAuthor);
    note->SetStartDate(LocalNow());
    richtext::RichEditor editor;
    // One editor fills both the current and the original rich text, so the two start out
    // identical.
    editor.InsertText(text);
    note->SaveFromRichViewEdit(editor);
    note->SaveOriginalFromRichViewEdit(editor);
    note->Store();
    return note;
}

// The attachment is created on the note's connector, so it is stored alongside the note.
void AttachFile(TFlagnote& note, const std::string& fileName, const std::string& bytes) {
    auto attachment = kp::Create<TFlagnoteAttachments>(&note.GetConnector());
    attachment->SetFileName(fileName);
    // rfind takes the last dot, so "a.b.txt" gives ".txt"; the extension keeps its dot. A name
    // without a dot leaves the extension unset.
    const auto dot = fileName.rfind('.');
    if (dot != std::string::npos) attachment->SetExt(fileName.substr(dot));
    attachment->SetFileBlob(bytes);
    attachment->Store();
    note.AddAttachments(attachment.get());
    // The note is stored again so that its attachment list is saved with the new entry.
    note.Store();
}

kp::Handle<TScript> AddPrescription(TCreator& author, TRespondent& patient, const PrescriptionValues& values) {
    auto script = TBaseDocument::Create<TScript>(&author);
    // The document name joins drug and dosage, e.g. "Lisinopril 10mg".
    script->SetName(values.drug + " " + values.dosage);
    script->SetRespondent(&patient);
    script->SetDrug(values.drug);
    script->SetDosage(values.dosage);
    script->SetForm(values.form);
    script->SetFrequency(values.frequency);
    script->SetQuantity(values.quantity);
    // Quantity per dose is always 1 here, whatever the other values are.
    script->SetQuantityPerDos(1);
    script->SetRefills(values.refills);
    script->SetInstruction(values.instruction);
    script->Store();
    return script;
}

kp::Handle<TVitalSigns> AddVitalSigns(TCreator& author, TRespondent& patient, const VitalSignsValues& values) {
    auto vitals = TBaseDocument::Create<TVitalSigns>(&author);
    vitals->SetName("Vital Signs");
    vitals->SetRespondent(&patient);
    vitals->SetHeight(values.height);
    vitals->SetWeight(values.weight);
    // BMI and BSA are derived by the model's own formulas from the same height and weight that are
    // stored, so they match the stored values.
    vitals->SetBMI(TVitalSigns::CalcBMI(values.height, values.weight));
    vitals->SetBSA(TVitalSigns::CalcBSA(values.height, values.weight));
    vitals->SetSystolic(values.systolic);
    vitals->SetDiastolic(values.diastolic);
    vitals->SetPulse(values.pulse);
    vitals->SetTemperature(values.temperature);
    // The mean arterial pressure is (systolic + 2 × diastolic) / 3, rounded. For 138/88 that is
    // 314 / 3 = 104.67, so 105. A zero systolic leaves MAP unset.
    if (values.systolic != 0) vitals->SetMAP(std::round((values.systolic + 2 * values.diastolic) / 3));
    vitals->SetRespiration(values.respiration);
    vitals->SetSPO2(values.spo2);
    // An empty technician and a zero date leave the model's own defaults in place: the signed-in
    // login's name and the creation time.
    if (!values.technician.empty()) vitals->SetTechnician(values.technician);
    if (values.date != 0) vitals->SetDateCreated(values.date);
    vitals->Store();
    return vitals;
}

kp::Handle<TObservationtOrder> AddLabOrder(TCreator& author, TRespondent& patient, const std::string& laboratory,
                                           const std::string& orderNumber, const std::string& panel,
                                           const std::vector<LabResultValues>& results, kp::DateTime collected) {
    // Every catalogue object and result is created on the patient's connector, the same one the
    // order is created on.
    kp::Connector& connector = patient.GetConnector();
    // Each call creates a new laboratory, a new panel and a new test for each result, even when
    // the names repeat those of an earlier call.
    auto lab = kp::Create<TLaboratory>(&connector);
    lab->SetName(laboratory);
    lab->Store();
    auto catalogued = kp::Create<TLabPanel>(&connector);
    catalogued->SetName(panel);
    catalogued->SetLaboratory(lab.get());
    catalogued->Store();
    auto order = TBaseDocument::Create<TObservationtOrder>(&author, &connector);
    order->SetName(panel);
    order->SetRespondent(&patient);
    order->SetLaboratory(lab.get());
    order->SetOrderNumber(orderNumber);
    order->SetCollected(collected);
    // Received is exactly one day after collected, because the date-time counts in days.
    order->SetReceived(collected + 1);
    order->Store();
    // The ordered panel joins the catalogued panel to this order; every result below points to it.
    auto ordered = kp::Create<TTestPanel>(&connector);
    ordered->SetLabPanel(catalogued.get());
    ordered->SetObservationOrder(order.get());
    ordered->Store();
    int position = 0;
    for (const LabResultValues& values : results) {
        auto test = kp::Create<TLabTest>(&connector);
        test->SetName(values.test);
        test->SetUnits(values.units);
        test->SetRefRangeLow(values.low);
        test->SetRefRangeHigh(values.high);
        test->SetLaboratory(lab.get());
        test->Store();
        // Each result gets its own header, which names the patient and the test; the header
        // positions start at 0 in the order of results.
        auto header = kp::Create<TTestResultHeader>(&connector);
        header->SetRespondent(&patient);
        header->SetLabTest(test.get());
        header->SetPos(position++);
        header->Store();
        auto result = kp::Create<TTestResult>(&connector);
        result->SetHeader(header.get());
        result->SetTestPanel(ordered.get());
        result->SetResultValue(values.value);
        result->Store();
    }
    return order;
}

void AddTestTrack(kp::Connector& connector, TRespondent& patient, int low, int high,
                  const std::vector<std::pair<kp::DateTime, std::vector<int>>>& days) {
    // The track is stored before its days, which name only the patient and not the track.
    auto track = kp::Create<TTestTrack>(&connector);
    track->SetRespondent(&patient);
    track->SetTargetRangeMin(low);
    track->SetTargetRangeMax(high);
    track->Store();
    for (const auto& [date, readings] : days) {
        auto day = kp::Create<TTestTrackDay>(&connector);
        day->SetRespondent(&patient);
        // floor drops the time of day, so each day is stored as midnight of its date.
        day->SetTheDate(std::floor(date));
        // A day holds at most seven readings; more are not kept.
        const std::function<void(int)> setters[] = {
            [&](int v) { day->SetMetering1(v); }, [&](int v) { day->SetMetering2(v); },
            [&](int v) { day->SetMetering3(v); }, [&](int v) { day->SetMetering4(v); },
            [&](int v) { day->SetMetering5(v); }, [&](int v) { day->SetMetering6(v); },
            [&](int v) { day->SetMetering7(v); }};
        // Readings past the seventh are dropped without notice; a day with fewer readings leaves
        // the remaining meterings unset.
        for (std::size_t i = 0; i < readings.size() && i < std::size(setters); ++i) setters[i](readings[i]);
        day->Store();
    }
}

// Fixed values, one record of each kind: the result has no test panel and the header no lab test,
// which DisposePatientRecords allows for with its null-panel check.
void AddChartRecords(kp::Connector& connector, TRespondent& patient) {
    auto flat = kp::Create<TAnketaAnswer>(&connector);
    flat->SetRespondent(&patient);
    flat->SetFreeForm("Walks 30 minutes a day");
    flat->Store();
    auto track = kp::Create<TTestTrack>(&connector);
    track->SetRespondent(&patient);
    track->SetTargetRangeMin(70);
    track->SetTargetRangeMax(140);
    track->Store();
    auto day = kp::Create<TTestTrackDay>(&connector);
    day->SetRespondent(&patient);
    day->SetTheDate(std::floor(LocalNow()));
    day->SetMetering1(118);
    day->Store();
    auto header = kp::Create<TTestResultHeader>(&connector);
    header->SetRespondent(&patient);
    header->Store();
    auto result = kp::Create<TTestResult>(&connector);
    result->SetHeader(header.get());
    result->SetResultValue("5.4");
    result->Store();
    auto plan = kp::Create<TPlanFieldValue>(&connector);
    plan->SetRespondent(&patient);
    plan->SetFieldValue("Rest and fluids");
    plan->Store();
    auto value = kp::Create<TTemplateFieldVal>(&connector);
    value->SetRespondent(&patient);
    value->SetFieldVal("Left knee");
    value->Store();
}

namespace {

// Disposes every object of the class (and its descendants) whose attribute refers to id.
void DisposeReferring(kp::Connector& connector, const std::string& className, const std::string& attribute,
                      const std::string& id) {
    // The class and attribute are pasted into the query text, and only the id is bound as a
    // parameter, so callers pass model names as literals.
    kp::Query query("select * from " + className + " where " + attribute + " = :Id", &connector);
    query.SetParam("Id", id);
    // Fail is passed as the conflict action on each disposal, here and in every dispose call in
    // this file.
    for (kp::Handle<kp::Object>& object : query.Open()) object->Dispose(kp::ConflictAction::Fail);
}

}  // namespace

int DisposePatientRecords(TRespondent& patient) {
    kp::Connector& connector = patient.GetConnector();
    const std::string id = patient.Id();
    int disposed = 0;
    // Querying TBaseDocument returns every document kind that names the patient, so the
    // static_cast below relies on that query.
    kp::Query documents("select * from TBaseDocument where Respondent = :Respondent", &connector);
    documents.SetParam("Respondent", id);
    std::vector<kp::Handle<kp::Object>> found = documents.Open();
    // A pop-up note whose MainPinID is set is a copy of another note; every other document counts
    // as not a copy.
    auto isCopy = [](const kp::Handle<kp::Object>& object) {
        auto* note = dynamic_cast<TFlagnote*>(object.get());
        return note && !note->GetMainPinID().empty();
    };
    // stable_partition moves the copies to the front and keeps the query's order within each
    // group.
    std::stable_partition(found.begin(), found.end(), isCopy);
    for (kp::Handle<kp::Object>& object : found) {
        auto* document = static_cast<TBaseDocument*>(object.get());
        // Form answers go through FullDispose(false); every other document goes through
        // PermanentDispose.
        if (document->IsFormAnswer())
            static_cast<TRespondentAnswer*>(document)->FullDispose(false);
        else
            document->PermanentDispose();
        // Only documents are counted; records removed by later steps are not included in the
        // result.
        ++disposed;
    }
    DisposeReferring(connector, "TRespondentQuestionnare", "Respondent", id);
    DisposeReferring(connector, "TKinRelation", "Respondent", id);
    // Kin relations are removed from both sides, where the patient is the respondent and where the
    // patient is the kin.
    DisposeReferring(connector, "TKinRelation", "Kin", id);
    DisposeReferring(connector, "TAnketaAnswer", "Respondent", id);
    DisposeReferring(connector, "TTemplateFieldVal", "Respondent", id);
    DisposeReferring(connector, "TChronologicalFieldValue", "Respondent", id);
    kp::Query headers("select * from TTestResultHeader where Respondent = :Id", &connector);
    headers.SetParam("Id", id);
    // The ordered panels are reached through their results (they name their order, a document
    // already gone, by a column without an index) and go after them.
    std::vector<kp::Handle<TTestPanel>> panels;
    for (kp::Handle<kp::Object>& header : headers.Open()) {
        kp::Query results("select * from TTestResult where Header = :Id", &connector);
        results.SetParam("Id", header->Id());
        for (kp::Handle<TTestResult>& result : results.OpenAs<TTestResult>()) {
            TTestPanel* panel = result->GetTestPanel();
            // Several results can share one ordered panel, as the four results of one AddLabOrder
            // call do, so the list is deduplicated by Id and holds one entry for that order.
            if (panel && std::none_of(panels.begin(), panels.end(), [panel](const auto& p) { return p->Id() == panel->Id(); }))
                panels.emplace_back(panel);
            result->Dispose(kp::ConflictAction::Fail);
        }
        header->Dispose(kp::ConflictAction::Fail);
    }
    // Panels go only after every result that names them has been disposed.
    for (kp::Handle<TTestPanel>& panel : panels) panel->Dispose(kp::ConflictAction::Fail);
    // Days are disposed before their tracks.
    DisposeReferring(connector, "TTestTrackDay", "Respondent", id);
    DisposeReferring(connector, "TTestTrack", "Respondent", id);
    // The patient goes last, after every record that refers to it is gone.
    patient.PermanentDispose();
    return disposed;
}

std::int64_t ScannedRows(fb::Database& database) {
    // The monitoring query runs in a transaction of its own, which is committed once the count has
    // been read.
    fb::Transaction transaction(database);
    transaction.Start();
    std::int64_t rows = 0;
    {
        fb::Statement statement(database, transaction);
        statement.Prepare(
            "SELECT r.MON$RECORD_SEQ_READS FROM MON$ATTACHMENTS a JOIN MON$RECORD_STATS r ON r.MON$STAT_ID = "
            "a.MON$STAT_ID WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        statement.Execute();
        // If no row comes back, the count stays 0.
        if (statement.Fetch()) rows = statement.GetInteger(0);
    }
    transaction.Commit();
    return rows;
}

bool HasPeople(kp::RelationalConnector& connector) {
    fb::Transaction transaction(connector.GetDatabase());
    transaction.Start();
    // An empty database gives false. After a first hit, || skips the second Fetch, though that
    // statement is still prepared and executed.
    bool any = false;
    // Every user and patient has a row of TCreator's; workstation logins have their own table.
    for (const std::string& table : {TCreator::StaticMetadata().storageName(), TSecondUser::StaticMetadata().storageName()}) {
        fb::Statement statement(connector.GetDatabase(), transaction);
        statement.Prepare("SELECT FIRST 1 Id FROM " + table);
        statement.Execute();
        any = any || statement.Fetch();
    }
    transaction.Commit();
    return any;
}

namespace {

// 1 January of a year as the suite's date-time (days since 30 December 1899).
kp::DateTime FirstOfJanuary(int year) {
    // FirstOfJanuary(1900) is 2. For 1901 the loop adds 365, because 1900 is divisible by 100 but
    // not by 400, giving 367.
    int days = 2;  // 30 and 31 December 1899
    // This is the Gregorian leap rule: every fourth year, except centuries not divisible by 400.
    for (int y = 1900; y < year; ++y) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
    return days;
}

kp::Handle<TPhysician> AddPhysician(kp::Connector& connector, const std::string& firstName, const std::string& lastName) {
    // Physicians are separate objects from the users, so Helen Marsh exists both as a user and as
    // a physician.
    auto doctor = kp::Create<TPhysician>(&connector);
    doctor->SetFirstName(firstName);
    doctor->SetLastName(lastName);
    doctor->SetTitle("MD");
    doctor->Store();
    return doctor;
}

// What the front desk knows of Alice: contacts, next of kin, health alerts, account number,
// doctors and her insurance, held by her husband.
void AddAliceDemographics(kp::Connector& connector, TRespondent& alice, TPhysician& primary, TPhysician& referring) {
    alice.SetGender("Female");
    alice.SetHealth("Allergic to penicillin. Latex sensitivity.");
    alice.SetMaritalStatus("Married");
    alice.SetOccupation("Teacher");
    alice.SetHomePhone("555-0142");
    alice.SetCellPhone("555-0199");
    alice.SetEMail("alice.turner@example.org");
    alice.SetAddress("12 Elm Street");
    alice.SetCity("Springfield");
    alice.SetState("IL");
    alice.SetZip("62704");
    alice.SetKinCont_FirstName("Robert");
    alice.SetKinCont_LastName("Turner");
    alice.SetKinCont_Relationship("Husband");
    alice.SetKinCont_CellPhone("555-0143");
    alice.SetGuarantor_FirstName("Robert");
    alice.SetGuarantor_LastName("Turner");
    alice.SetGuarantor_Relationship("Spouse");
    alice.SetInsurance_PHolder_FirstName("Robert");
    alice.SetInsurance_PHolder_LastName("Turner");
    alice.SetInsurance_PHolder_PolicyNum("NWH-558-221");
    alice.SetInsurance_PHolder_GroupNum("G-7710");
    alice.SetPrimaryDoctor(&primary);
    alice.SetReferringDoctor(&referring);
    // The patient is stored before the side record and the insurance link are created around it.
    alice.Store();
    auto info = kp::Create<TRespondentInfo>(&connector);
    // The side record takes the patient's own Id, so the two share one key.
    info->SetId(alice.Id());
    info->SetAccountNumber("A-1001");
    info->Store();
    auto insurance = kp::Create<TInsurance>(&connector);
    insurance->SetCompany("Northwind Health");
    insurance->SetPlanType("PPO");
    insurance->SetPolicyNum("NWH-558-221");
    insurance->SetGroupNum("G-7710");
    insurance->SetFinancialClass("Commercial");
    insurance->SetEffectiveDate(FirstOfJanuary(2026));
    // The day before 1 January 2027 is 31 December 2026, so the policy covers all of 2026.
    insurance->SetExpDate(FirstOfJanuary(2027) - 1);
    insurance->SetWorkPhone("800-555-0110");
    insurance->Store();
    auto link = kp::Create<TInsuranceRespondentLink>(&connector);
    link->SetInsurance(insurance.get());
    link->SetRespondent(&alice);
    link->Store();
}

// A note written on the office-visit template, dated `day`, with the chart sections the doctor
// filled in for that day.
void AddVisitNote(kp::Connector& connector, TCreator& doctor, TRespondent& patient, kp::DateTime day) {
    // Each call stores a new template object.
    auto form = kp::Create<TTemplate>(&connector);
    form->SetName("Office visit");
    form->SetContent("Chief complaint\nHistory of present illness\nReview of systems\nPhysical exam\nDiagnoses\nPlan");
    form->Store();
    int position = 0;
    // Each chart section pairs a field with its value. Positions start at 1 because of the
    // pre-increment, and the date, creation date and patient are the same for every value.
    auto add = [&](auto field, auto value, const std::string& name, const std::string& text) {
        field->SetName(name);
        field->SetPos(++position);
        field->Store();
        value->SetField(field.get());
        value->SetRespondent(&patient);
        value->SetTheDate(day);
        value->SetDateCreated(day);
        value->SetFieldValue(text);
        value->Store();
    };
    add(kp::Create<TChiefComplainField>(&connector), kp::Create<TChiefComplainFieldValue>(&connector), "",
        "Right knee pain for three months, worse on stairs.");
    add(kp::Create<THPIField>(&connector), kp::Create<THPIFieldValue>(&connector), "",
        "Twisted the knee while hiking; swelling in the evenings; ibuprofen helps a little.");
    add(kp::Create<TReviewOfSystemsField>(&connector), kp::Create<TReviewOfSystemsFieldValue>(&connector), "",
        "No fever, no weight loss, no other joint pain.");
    add(kp::Create<TPhysicalExamsField>(&connector), kp::Create<TPhysicalExamsFieldValue>(&connector), "Right knee",
        "Small effusion, medial joint line tender, McMurray test positive.");
    // The two physical-exam fields have the same kind and differ only in their names, "Right knee"
    // and "Gait".
    add(kp::Create<TPhysicalExamsField>(&connector), kp::Create<TPhysicalExamsFieldValue>(&connector), "Gait",
        "Antalgic.");
    add(kp::Create<TDiagHistField>(&connector), kp::Create<TDiagHistFieldValue>(&connector), "",
        "Suspected tear of the medial meniscus, right knee.");
    add(kp::Create<TPlanField>(&connector), kp::Create<TPlanFieldValue>(&connector), "",
        "MRI of the right knee; refer for arthroscopy; continue lisinopril.");
    auto note = TBaseDocument::Create<TNotes>(&doctor);
    note->SetName("Office visit: right knee");
    note->SetRespondent(&patient);
    note->SetNote("Seen with her daughter; the visit's findings below.");
    note->SetDateCreated(day);
    note->SetBaseDocTheDate(day);
    note->Store();
    // Only the note gets a creation history; the field values above get none.
    HistoryManager().CreateDocument(note.get());
}

// A small picture as a Windows bitmap (24 bits, rows bottom-up): a grey knee on black, drawn so
// that the viewer has a real image to show.
std::string KneePicture() {
    constexpr int width = 96, height = 72;
    // Rows are padded to a multiple of 4 bytes. At width 96 a row is 288 bytes, already a multiple
    // of 4, so the padding loop adds nothing, and the pixels take 288 × 72 = 20736 bytes.
    constexpr int rowBytes = (width * 3 + 3) / 4 * 4;
    constexpr int pixelBytes = rowBytes * height;
    std::string bmp;
    // Values are written low byte first, as many bytes as asked for.
    auto put = [&bmp](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // The file header is 14 bytes ("BM", size, two reserved 16-bit words as one 0, offset) and the
    // info header is 40, which gives the offset 54 and the file size 54 + 20736 = 20790.
    bmp += "BM";
    put(54 + pixelBytes, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(width, 4);
    // A positive height marks the rows as bottom-up; the picture is symmetric about the middle row
    // anyway.
    put(height, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(pixelBytes, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Two bones meeting at the joint in the middle.
            const bool bone = std::abs(x - width / 2) < 12 && std::abs(y - height / 2) > 3;
            // Rows within 2 of the middle are neither bone nor joint, and a row 3 from it is joint
            // only, so a dark gap shows between the bones.
            const bool joint = std::hypot(x - width / 2, y - height / 2) < 16 && std::abs(y - height / 2) > 2;
            const int grey = bone ? 220 : joint ? 160 : 20;
            // Multiplying by 0x010101 repeats the grey in all three colour bytes, e.g. 220 gives
            // DC DC DC.
            put(static_cast<std::uint32_t>(grey * 0x010101), 3);
        }
        for (int pad = width * 3; pad < rowBytes; ++pad) bmp += '\0';
    }
    return bmp;
}

// A one-page PDF letter with the given line of text.
std::string PdfLetter(const std::string& line) {
    // The line is placed inside a PDF string as it stands.
    const std::string stream = "BT /F1 12 Tf 72 720 Td (" + line + ") Tj ET";
    // Objects are numbered in list order from 1, so the catalog is 1, the pages node 2, the page
    // 3, the contents 4 and the font 5, matching the references inside them.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Each offset is taken before the object is written, so it points at the "N 0 obj" line.
        // The first object comes after the 9 bytes of the header, at offset 9.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the free head, so the table and /Size both count one more than the objects, which
    // here gives 6.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string number = std::to_string(offset);
        // Offsets are zero-padded to 10 digits, so 9 becomes "0000000009".
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

void AddPictureAndLetter(TCreator& doctor, TRespondent& patient) {
    auto picture = TBaseDocument::Create<TAlbumDocument>(&doctor);
    picture->SetName("Right knee, photo");
    picture->SetRespondent(&patient);  // the image is enciphered with the patient's key
    picture->SetExt(".bmp");
    picture->SetImage(KneePicture());
    picture->Store();
    // Both documents get a creation history right after they are stored.
    HistoryManager().CreateDocument(picture.get());
    auto letter = TBaseDocument::Create<TPDFDocument>(&doctor);
    letter->SetName("Referral letter");
    letter->SetRespondent(&patient);
    letter->SetPDF(PdfLetter("Referral for arthroscopy of the right knee."));
    letter->Store();
    HistoryManager().CreateDocument(letter.get());
}

}  // namespace

void BuildDemoPractice(kp::RelationalConnector& connector, std::ostream& progress) {
    // The records are written as the users would write them: the doctor at the desk, signed in
    // on the workstation, so answers are hers and every document has a creation history.
    TModelSwitches& switches = ModelSwitches();
    // The current creator and login are saved before anything changes, and restored on both the
    // commit and the rollback path.
    TBaseMVObject* const savedCreator = switches.CurrentCreator;
    TSecondUser* const savedLogin = CurrentSecondUser();
    connector.StartTransaction();
    try {
        // The users are created while the previous creator is still current; only after that does
        // the doctor become the creator.
        auto doctor = AddUser(connector, "Helen", "Marsh", "MD", "demo-doctor", "hmarsh");
        auto nurse = AddUser(connector, "Owen", "Price", "RN", "demo-nurse", "oprice");
        auto doctorLogin = AddSecondUser(connector, "hmarsh", "demo-doctor");
        auto nurseLogin = AddSecondUser(connector, "oprice", "demo-nurse");
        progress << "  users: " << doctor->GetUserName() << ", " << nurse->GetUserName() << "\n";
        // The doctor must be the current creator before any response is added, since answers are
        // enciphered with that user's key.
        SetCurrentCreator(doctor.get());
        SetCurrentSecondUser(doctorLogin.get());
        HistoryManager().SetSessionID("demo");

        // Birth dates are day offsets from 1 January; for example 1961 + 120 falls on 1 May 1961.
        auto alice = AddPatient(connector, "Alice", "Turner", FirstOfJanuary(1961) + 120, doctor.get());
        auto bruno = AddPatient(connector, "Bruno", "Keller", FirstOfJanuary(1978) + 45, doctor.get());
        auto carmen = AddPatient(connector, "Carmen", "Diaz", FirstOfJanuary(1990) + 300, doctor.get());
        auto david = AddPatient(connector, "David", "Osei", FirstOfJanuary(2004) + 200, nurse.get());
        progress << "  patients: 4\n";
        auto primary = AddPhysician(connector, "Helen", "Marsh");
        auto surgeon = AddPhysician(connector, "Samuel", "Okafor");
        AddAliceDemographics(connector, *alice, *primary, *surgeon);
        progress << "  demographics and insurance of " << alice->GetFirstName() << " " << alice->GetLastName() << "\n";

        auto intake = AddQuestionnaire(connector, *doctor, "New Patient Intake",
                                       {"Reason for the visit", "Known allergies", "Current medication"});
        // Every document passed to recorded gets its creation history under the "demo" session.
        auto recorded = [](const auto& document) { HistoryManager().CreateDocument(document.get()); };
        recorded(AddResponse(*doctor, *alice, *intake, {"Check-up before surgery", "Penicillin", "Lisinopril 10mg"}));
        recorded(AddResponse(*doctor, *bruno, *intake, {"Back pain after lifting", "None known", "None"}));
        progress << "  questionnaire \"New Patient Intake\" answered by 2 patients\n";

        recorded(AddNote(*doctor, *alice, "Pre-operative assessment",
                         "Fit for knee arthroscopy. Blood pressure controlled on lisinopril. Avoid penicillin."));
        recorded(AddNote(*nurse, *alice, "Wound check", "Incision clean and dry, no redness. Next check in one week."));
        recorded(AddNote(*doctor, *bruno, "Lumbar strain",
                         "Acute lumbar strain after lifting. No neurological signs. Advised activity as tolerated."));
        recorded(AddNote(*doctor, *carmen, "Annual review", "Well. Asthma controlled, inhaler used twice a month."));
        recorded(AddNote(*nurse, *david, "Immunisation", "Tetanus booster given, left arm. No reaction after 15 minutes."));
        progress << "  notes: 5\n";

        recorded(AddPrescription(*doctor, *alice,
                                 {"Lisinopril", "10mg", "tablet", "1", 30, 2, "Take one tablet every morning."}));
        recorded(AddPrescription(*doctor, *bruno,
                                 {"Ibuprofen", "400mg", "tablet", "3", 21, 0, "Take with food, at most three a day."}));
        recorded(AddPrescription(*doctor, *carmen,
                                 {"Salbutamol", "100mcg", "inhaler", "0", 1, 1, "Two puffs when short of breath."}));
        // A course that ended, its dose given per ingredient.
        auto course = AddPrescription(*doctor, *bruno,
                                      {"Co-amoxiclav", "875mg/125mg", "tablet", "2", 14, 0, "Take with a meal."});
        // The course starts 40 days before today and stops 33 days before, so it runs for seven
        // days; at two a day that fits the 14 tablets.
        course->SetStartDate(std::floor(LocalNow()) - 40);
        course->SetStopDate(std::floor(LocalNow()) - 33);
        course->SetStopReason("Course completed");
        // The stopped course is stored a second time so that the start, stop and reason are saved.
        course->Store();
        recorded(course);
        progress << "  prescriptions: 4, one stopped\n";

        // Alice's weight over half a year, so her chart draws a line.
        const kp::DateTime today = LocalNow();
        // The fields follow the struct's order: height, weight, systolic, diastolic, pulse,
        // temperature, date. Alice's weight falls 160, 156, 152 over roughly six months.
        recorded(AddVitalSigns(*nurse, *alice, {5.06, 160, 138, 88, 76, 98.6, today - 182}));
        recorded(AddVitalSigns(*nurse, *alice, {5.06, 156, 134, 86, 74, 98.5, today - 91}));
        // A zero date means now; this is the only record given respiration, SpO2 and a technician.
        recorded(AddVitalSigns(*nurse, *alice, {5.06, 152, 132, 84, 72, 98.4, 0, 16, 98, "Owen Price"}));
        recorded(AddVitalSigns(*nurse, *bruno, {5.11, 201, 126, 80, 66, 98.6}));
        recorded(AddVitalSigns(*nurse, *carmen, {5.04, 128, 114, 72, 78, 98.2}));
        progress << "  vital signs: 5\n";

        const auto xray = AddPopupNote(*doctor, *alice, *doctorLogin, "X-ray images",
                                       "Ask Alice to bring the knee X-ray images from the hospital to her next visit.");
        AttachFile(*xray, "Knee X-ray request.txt",
                   "Right knee, two views (AP and lateral), standing.\nQuestion: effusion? loose bodies?\n");
        recorded(xray);
        // The nurse asks the doctor, on Bruno's chart, and waits for her answer.
        auto question = AddPopupNote(*nurse, *bruno, *nurseLogin, "Physiotherapy referral",
                                     "Bruno's back pain is no better after two weeks. Shall I book a physiotherapy referral?");
        // Setting a correspondent and RSVP makes this note ask the doctor for a reply, so it is
        // stored again after the change.
        question->SetCorrespondents("hmarsh");
        question->SetRSVP(true);
        question->Store();
        recorded(question);
        progress << "  pop-up notes: 2, one with an attached file, one asking for a reply\n";

        // Potassium 5.9 and glucose 112 lie above their reference ranges, while the other two
        // values lie inside theirs.
        recorded(AddLabOrder(*doctor, *alice, "Springfield Clinical Laboratory", "L-20931", "Basic metabolic panel",
                             {{"Sodium", "mmol/L", 136, 145, "139"},
                              {"Potassium", "mmol/L", 3.5, 5.1, "5.9"},
                              {"Glucose", "mg/dL", 70, 99, "112"},
                              {"Creatinine", "mg/dL", 0.6, 1.1, "0.8"}},
                             std::floor(today) - 3 + 0.375));
        AddTestTrack(connector, *alice, 70, 140,
                     {{today - 2, {96, 151, 128}}, {today - 1, {102, 134, 119}}, {today, {88, 126}}});
        progress << "  lab order with 4 results and a home test track\n";
        // The visit is dated three weeks ago, at 0.4 of a day (about 09:36).
        AddVisitNote(connector, *doctor, *alice, std::floor(today) - 21 + 0.4);
        AddPictureAndLetter(*doctor, *alice);
        progress << "  an office visit written on a template, a picture and a PDF letter\n";
        connector.CommitTransaction();
    } catch (...) {
        // The saved creator is written back to the switches directly, and the saved login is
        // restored before the rollback and the rethrow.
        switches.CurrentCreator = savedCreator;
        SetCurrentSecondUser(savedLogin);
        connector.RollbackTransaction();
        throw;
    }
    switches.CurrentCreator = savedCreator;
    SetCurrentSecondUser(savedLogin);
}

}  // namespace kv::sample
