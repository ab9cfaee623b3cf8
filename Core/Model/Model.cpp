/*
 * Registers every persistent class of the model with the persistence layer, adds to the schema the
 * suite tables that only raw SQL touches plus one extra index, and sets the model's state up and
 * tears it down. InitializeModelModule registers classes before the schema, then resets the
 * calling thread's switches, document settings, temp-file list, questionnaires and answer
 * settings. FinalizeModelModule clears the current users, temp files and second user, then frees
 * the history recorder, questionnaires and server options. The temp-file list and answer settings
 * are reset at both ends, so neither step relies on the other having run.
 */
#include "Core/Model/Model.h"

#include <mutex>

#include "Platform/Persistence/Schema.h"
// Every area of the model.
#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/Foundation/Groups.h"
#include "Core/Model/Foundation/Infrastructure.h"
#include "Core/Model/Answers/Answers.h"
#include "Core/Model/Documents/Attachments.h"
#include "Core/Model/Documents/BaseDocument.h"
#include "Core/Model/Documents/DocumentKinds.h"
#include "Core/Model/Documents/ImageLayers.h"
#include "Core/Model/History/Histories.h"
#include "Core/Model/History/HistoryManager.h"
#include "Core/Model/Notes/Flagnote.h"
#include "Core/Model/People/Entities.h"
#include "Core/Model/People/Insurance.h"
#include "Core/Model/People/People.h"
#include "Core/Model/Clinical/Laboratory.h"
#include "Core/Model/Clinical/Prescriptions.h"
#include "Core/Model/Clinical/Stylus.h"
#include "Core/Model/Clinical/Templates.h"
#include "Core/Model/Clinical/VitalSigns.h"
#include "Core/Model/Questionnaires/Questionnaires.h"
#include "Core/Model/Settings/Options.h"
#include "Core/Model/Settings/OtherSettings.h"
#include "Core/Model/Settings/ServerOptions.h"
#include "Core/Model/Sync/Schedules.h"
#include "Core/Model/Sync/ServerTasks.h"

namespace kv {

void RegisterModelClasses() {
    using kp::registerClass;
    // One list, in the model's own order; each model module adds its classes here.
    registerClass<TAuthor>();
    registerClass<TBaseEntity>();
    registerClass<TBaseGroup>();
    // TBaseMVObject, the base of the history classes and of the note's last-run record, is
    // registered too, not just its subclasses.
    registerClass<TBaseMVObject>();
    registerClass<TConnectToServerLog>();
    registerClass<TCorrespondentEntity>();
    registerClass<TCorrespondentInfo>();
    // TCreator is the type of a patient history's Patient reference and of the respondent that
    // THistoryManager::Record reads from a document.
    registerClass<TCreator>();
    registerClass<TCreator2>();
    registerClass<TCurrentHost>();
    registerClass<TDelayedTransmission>();
    // The extra index added in RegisterModelSchema is on this class's table, on its LastUpdated
    // column.
    registerClass<TDeletedObject>();
    registerClass<TDuplicateRespondent>();
    registerClass<TEntity>();
    registerClass<TEntityLocalName>();
    registerClass<TExportGroupCorrespondentLink>();
    registerClass<TForeignRespondent>();
    registerClass<THomeEntity>();
    registerClass<THost>();
    registerClass<TIdentImage>();
    registerClass<TImageLibrary>();
    registerClass<TInsurance>();
    registerClass<TInsuranceRespondentLink>();
    registerClass<TLatestInstaller>();
    registerClass<TOfficeServerStatus>();
    registerClass<TPhysician>();
    registerClass<TPrimeTimeSessions>();
    registerClass<TProcessedRespondent>();
    registerClass<TRedirectedRespondent>();
    // Record fills a history's AccNo only when the respondent is of this class or a subclass.
    registerClass<TRespondent>();
    registerClass<TRespondentInfo>();
    registerClass<TRespondentResolverDic>();
    registerClass<TRespondentsMatch>();
    // The type of the signed-in second user that the history recorder puts in CurrentUser and that
    // a note takes as its LocalAuthor.
    registerClass<TSecondUser>();
    registerClass<TSecondUserGroup>();
    registerClass<TSecurityData>();
    registerClass<TSecurityKey>();
    registerClass<TSendLog>();
    registerClass<TSimpleString>();
    registerClass<TMVDatabase>();
    registerClass<TMVExportTransaction>();
    registerClass<TMVObjectGroupLink>();
    registerClass<TSpecialty>();
    registerClass<TTranscriptionist>();
    registerClass<TTransitLog>();
    registerClass<TVersion>();
    registerClass<TVisibleModule>();
    // Documents, attachments and the records beside them.
    registerClass<TAlbumDocument>();
    registerClass<TAlbumGroup>();
    registerClass<TAutoMoveVexel>();
    registerClass<TBaseAttachments>();
    // The base of TFlagnote and of every document the history recorder writes about.
    registerClass<TBaseDocument>();
    registerClass<TBaseDocumentAttachments>();
    registerClass<TComment>();
    registerClass<TCommentAttachments>();
    registerClass<TCommentGroup>();
    registerClass<TCommentKind>();
    registerClass<TCorrespondentGroup>();
    registerClass<TExternalFile>();
    registerClass<TFlagnoteAttachments>();
    registerClass<TFormsGroup>();
    registerClass<THarrowlineCategory>();
    registerClass<TImageLayer>();
    registerClass<TImageZoomHistory>();
    registerClass<TLopanGroup>();
    registerClass<TMiscFilesGroup>();
    registerClass<TNotes>();
    registerClass<TNotesGroup>();
    registerClass<TOfficeDocument>();
    registerClass<TOfficeGroup>();
    registerClass<TPDFCreator>();
    registerClass<TPDFDocument>();
    registerClass<TQuenbyGroup>();
    registerClass<TQuorraAttachments>();
    registerClass<TQuorraDocument>();
    registerClass<TQuorraGroup>();
    registerClass<TRemark>();
    // Audit histories.
    registerClass<TBaseDocumentHistory>();
    registerClass<TBaseHistory>();
    registerClass<TBaseLoginHistory>();
    registerClass<TBasePatientHistory>();
    // Create, edit and print are the three history classes THistoryManager writes.
    registerClass<TDocumentCreateHistory>();
    registerClass<TDocumentDeleteHistory>();
    registerClass<TDocumentEditHistory>();
    registerClass<TDocumentFullScreenHistory>();
    registerClass<TDocumentMailHistory>();
    registerClass<TDocumentPrintHistory>();
    registerClass<TDocumentPrintPreviewHistory>();
    registerClass<TDocumentSendHistory>();
    registerClass<TDocumentViewHistory>();
    // The older per-workstation login family, which derives from TBaseMVObject rather than
    // TBaseHistory.
    registerClass<TGlobalLoginHistory>();
    registerClass<TLocalLoginHistory>();
    registerClass<TLoginHistory>();
    registerClass<TModuleHistory>();
    registerClass<TPatientDelete>();
    registerClass<TPatientEdit>();
    registerClass<TPatientLogin>();
    registerClass<TPatientNew>();
    registerClass<TUnLoginHistory>();
    registerClass<TWorkStationLoginHistory>();
    // Questionnaires.
    registerClass<TAudioQuestion>();
    registerClass<TDateQuestion>();
    registerClass<TDynamicPanelQuestion>();
    registerClass<TExternalQuestion>();
    registerClass<TFixedFormQuestion>();
    registerClass<TFreeFormQuestion>();
    registerClass<TFullInquiryQueries>();
    registerClass<TGroupCaption>();
    registerClass<TKinDescription>();
    registerClass<TKinQuestion>();
    registerClass<TKinRelation>();
    registerClass<TKinType>();
    registerClass<TLogicQuestion>();
    registerClass<TNumericQuestion>();
    registerClass<TPickListItem>();
    registerClass<TPickListQuestion>();
    registerClass<TQMask>();
    registerClass<TQuestion>();
    registerClass<TQuestionFormat>();
    registerClass<TQuestionLink>();
    registerClass<TQuestionnaire>();
    registerClass<TQuestionType>();
    // Settings.
    registerClass<TExternalImportOptions>();
    registerClass<TFileToNotCompress>();
    registerClass<THelpWindow>();
    registerClass<TOptions>();
    registerClass<TOptions2>();
    // FinalizeModelModule frees the calling thread's copy of these options through
    // FreeServerOptions.
    registerClass<TServerOptions>();
    registerClass<TServerOptions2>();
    // Clinical records.
    registerClass<TChiefComplainField>();
    registerClass<TChiefComplainFieldValue>();
    registerClass<TChronFieldGroup>();
    registerClass<TChronologicalField>();
    registerClass<TChronologicalFieldValue>();
    registerClass<TDiagHistField>();
    registerClass<TDiagHistFieldValue>();
    registerClass<TDrug>();
    registerClass<TDrugForm>();
    registerClass<TDrugFrequency>();
    registerClass<TDrugUnits>();
    registerClass<THPIField>();
    registerClass<THPIFieldValue>();
    registerClass<TLabPanel>();
    registerClass<TLabTest>();
    registerClass<TLaboratory>();
    registerClass<TMacro>();
    registerClass<TObservationtOrder>();
    registerClass<TPatientHistField>();
    registerClass<TPatientHistFieldValue>();
    registerClass<TPharmacy>();
    registerClass<TPhysicalExamsField>();
    registerClass<TPhysicalExamsFieldValue>();
    registerClass<TPlanField>();
    registerClass<TPlanFieldValue>();
    registerClass<TProceduresHistField>();
    registerClass<TProceduresHistFieldValue>();
    registerClass<TProphilaxisImported>();
    registerClass<TReviewOfSystemsField>();
    registerClass<TReviewOfSystemsFieldValue>();
    registerClass<TScript>();
    // Its Scripts list is stored in ScriptConcept_Scripts, which RegisterModelSchema creates in
    // the layout of a reference-list link table.
    registerClass<TScriptConcept>();
    registerClass<TScriptFieldDescription>();
    registerClass<TScriptPattern>();
    registerClass<TStylusGroup>();
    registerClass<TStylusLibrary>();
    registerClass<TStylusPickListGroup>();
    registerClass<TStylusPickListItem>();
    registerClass<TStylusPickListLibrary>();
    registerClass<TStylusPickListRecord>();
    registerClass<TStylusRecord>();
    registerClass<TTemplate>();
    registerClass<TTemplateFieldVal>();
    registerClass<TTemplateFields>();
    registerClass<TTestPanel>();
    registerClass<TTestResult>();
    registerClass<TTestResultHeader>();
    registerClass<TTestTrack>();
    registerClass<TTestTrackDay>();
    registerClass<TVitalSigns>();
    // Answers.
    registerClass<TAnketaAnswer>();
    registerClass<TAnswer>();
    registerClass<TAnswerVisibility>();
    registerClass<TDefaultQuestionnaire>();
    registerClass<TDynamicAnswerCaches>();
    registerClass<TPickListAnswer>();
    registerClass<TRespondentAnswer>();
    registerClass<TRespondentQuestionnare>();
    // Synchronisation and scheduling.
    registerClass<TFullInquirySchedule>();
    registerClass<THL7ImportLog>();
    registerClass<TScheduleLastExecute>();
    registerClass<TServerTask>();
    registerClass<TSheduleReport>();
    registerClass<TSyncExportedObjects>();
    registerClass<TSyncReport>();
    registerClass<TSyncShedule>();
    registerClass<TSyncSheduleLocked>();
    registerClass<TSynchronization>();
    registerClass<TTransitLogGroup_Link>();
    // Pop-up notes.
    registerClass<TBaseFlagnoteHistory>();
    registerClass<TCreateFlagnoteHistory>();
    registerClass<TDeleteFlagnoteHistory>();
    registerClass<TEditFlagnoteHistory>();
    registerClass<TFlagnote>();
    // TFlagnote::BeforeDispose deletes a note's last-run row by the note's id through raw SQL.
    registerClass<TFlagnoteLastExecute>();
    registerClass<TReadFlagnoteHistory>();
}

// Unlike class registration, this runs once per process no matter how many threads or module
// scopes call it.
void RegisterModelSchema() {
    static std::once_flag once;
    // std::call_once blocks concurrent callers until the first finishes; if the lambda throws, the
    // flag stays unset and the next call tries again.
    std::call_once(once, [] {
        // Written and read by the suite's programs through SQL only. ScriptConcept_Scripts
        // follows the layout of a reference-list link table, so the class that stores it later
        // finds it as it expects.
        kp::RegisterExtraSchema(
            "CREATE TABLE O2OLink (Id VARCHAR(64), Object1Class VARCHAR(64), Object1ID VARCHAR(64), "
            "Object2Class VARCHAR(64), Object2ID VARCHAR(64));\n"
            "CREATE INDEX XS_O2OLINK_OBJECT1ID ON O2OLink (Object1ID);\n"
            "CREATE INDEX XS_O2OLINK_OBJECT2ID ON O2OLink (Object2ID);\n"
            "CREATE TABLE documentcorrespondentlink (Id VARCHAR(64), documentid VARCHAR(64), "
            "respondentid VARCHAR(64), correspondententityid VARCHAR(64));\n"
            "CREATE INDEX XS_DOCCORRLINK_DOCUMENTID ON documentcorrespondentlink (documentid);\n"
            "CREATE INDEX XS_DOCCORRLINK_ENTITYID ON documentcorrespondentlink (correspondententityid);\n"
            "CREATE TABLE INDEXED_DOCUMENTS (ID VARCHAR(64) NOT NULL, PRIMARY KEY (ID));\n"
            "CREATE TABLE ScriptConcept_Scripts (Id VARCHAR(64) NOT NULL, ParentClass VARCHAR(64), "
            "ParentId VARCHAR(64), ChildClass VARCHAR(64), ChildId VARCHAR(64), SequenceNo INTEGER, "
            "PRIMARY KEY (Id));\n"
            "CREATE INDEX XS_SCRIPTCONCEPT_SCRIPTS_PARENT ON ScriptConcept_Scripts (ParentId);\n"
            "CREATE INDEX XS_SCRIPTCONCEPT_SCRIPTS_CHILD ON ScriptConcept_Scripts (ChildId);\n");
        // Every disposed document looks for tombstones older than a year; tombstones pile up with
        // every permanent disposal, so the look-up must not read them all.
        kp::RegisterExtraSchema("CREATE INDEX XS_TDELETEDOBJECT_LASTUPDATED ON TDeletedObject (LastUpdated);\n");
    });
}

// Classes are registered before the schema is added, and both come before any reset that may read
// or store model objects.
void InitializeModelModule() {
    RegisterModelClasses();
    RegisterModelSchema();
    // Replaces the calling thread's switches with a default-built set, so a second start-up on the
    // same thread drops whatever an earlier run left there.
    ModelSwitches() = TModelSwitches{};
    ResetDocumentSettings();
    // Also called by FinalizeModelModule, so the list is empty at start even if the previous run
    // ended without finalizing.
    ClearOpenedTempFiles();
    InitializeQuestionnaires();
    ResetAnswerSettings();
}

void FinalizeModelModule() {
    TModelSwitches& switches = ModelSwitches();
    // Only the pointers are cleared; the users themselves stay with whoever made them.
    switches.CurrentCreator = nullptr;
    switches.ImagingCreator = nullptr;
    ClearOpenedTempFiles();
    // Cleared before the recorder is freed. Record returns early without a user, so any document
    // event after this point writes no history.
    SetCurrentSecondUser(nullptr);
    // The next HistoryManager() call makes a new recorder with an empty session id, so a host that
    // starts the model again must set the session id again.
    FreeHistoryManager();
    FinalizeQuestionnaires();
    // Frees the calling thread's copy of the server options; a later start-up does not load them
    // again.
    FreeServerOptions();
    ResetAnswerSettings();
}

}  // namespace kv
