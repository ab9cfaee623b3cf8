#pragma once
// The work queue and the logs of the suite's server programs: queued jobs (TServerTask), the
// reports of synchronisation runs (TSyncReport) and of full-inquiry runs (TSheduleReport), how
// far a schedule's export has come per class (TSyncExportedObjects), pairings of two databases
// (TSynchronization), transmissions filed in a mailbox folder (TTransitLogGroup_Link, removed
// by the folder's and the transmission's disposal) and the HL7 files taken in (THL7ImportLog).
// Plain records; the codes they carry are settled by the server programs. The class names'
// spellings (TSheduleReport) are the stored ones.
#include "Core/Model/Foundation/BaseObject.h"

namespace kv {

class TBaseDocument;
class TFullInquirySchedule;
class TMVDatabase;
class TRespondent;
class TSyncShedule;

// Objects are named by class name and id as text, not by reference.
class TServerTask : public TBaseMVObject {
    KV_PERSISTENT(TServerTask, TBaseMVObject)
    KV_MEMO(CorrespondentsID)
    KV_STRING(DocumentClass, KV_SIZE(64))
    KV_STRING(DocumentID, KV_SIZE(64))
    KV_STRING(LoggedUserID, KV_SIZE(64))
    KV_STRING(RespondentForLogClass, KV_SIZE(64))
    KV_STRING(RespondentForLogID, KV_SIZE(64))
    KV_STRING(RespondentID, KV_SIZE(64))
    KV_INTEGER(SendType)
    KV_INTEGER(TaskType)
    KV_STRING(TransitLogID, KV_SIZE(64))
};

class TSyncReport : public TBaseMVObject {
    KV_PERSISTENT(TSyncReport, TBaseMVObject)
    KV_DATETIME(BeginDate)
    KV_DATETIME(EndDate)
    KV_BLOB(RTFReport)
    KV_REFERENCE(SyncShedule, TSyncShedule, KV_INDEXED)
    KV_INTEGER(Total)
};

class TSheduleReport : public TBaseMVObject {
    KV_PERSISTENT(TSheduleReport, TBaseMVObject)
    KV_REFERENCE(Document, TBaseDocument)
    KV_DATETIME(EventDate)
    KV_MEMO(EventDescription)
    KV_INTEGER(EventResult)
    KV_STRING(QueryName)
    KV_REFERENCE(Respondent, TRespondent)
    KV_STRING(RespondentName)
    KV_REFERENCE(Shedule, TFullInquirySchedule, KV_INDEXED)
    KV_MEMO(SheduleSubject)
    KV_INTEGER(SheduleType)
    KV_STRING(TemplateName)
};

class TSyncExportedObjects : public TBaseMVObject {
    KV_PERSISTENT(TSyncExportedObjects, TBaseMVObject)
    KV_DATETIME(LastDate)
    KV_STRING(ObjectClassID, KV_SIZE(64))
    KV_STRING(ObjectClassName, KV_SIZE(64))
    KV_REFERENCE(Shedule, TSyncShedule, KV_INDEXED)
};

class TSynchronization : public TBaseMVObject {
    KV_PERSISTENT(TSynchronization, TBaseMVObject)
    KV_REFERENCE(Database1, TMVDatabase)
    KV_REFERENCE(Database2, TMVDatabase)
    KV_INTEGER(Kind)
};

// Its table, TransitLogGroup_Link, is also written and emptied by SQL: the mailbox folder's
// disposal deletes by QuenbyGroupID, the transmission's by TransitLogID. Both are ids, sized
// like every Id column.
class TTransitLogGroup_Link : public TBaseMVObject {
    KV_PERSISTENT(TTransitLogGroup_Link, TBaseMVObject)
    KV_STRING(QuenbyGroupID, KV_SIZE(64), KV_INDEXED)
    KV_STRING(TransitLogID, KV_SIZE(64), KV_INDEXED)
};

class THL7ImportLog : public TBaseMVObject {
    KV_PERSISTENT(THL7ImportLog, TBaseMVObject)
    KV_STRING(FileName)
    KV_DATETIME(ImportDate)
    KV_BLOB(ImportMessage)
    KV_REFERENCE(Respondent, TRespondent)
    KV_STRING(RespondentName)
};

}  // namespace kv
