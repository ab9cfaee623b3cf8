#pragma once
// Small records kept beside the domain data: the transmission log and its event log, delayed
// transmissions, hosts, versions and server status, connection logs, export records and a few
// value holders; and TO2OLink, which runs an SQL script with an optional commit.
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/Foundation/Groups.h"

namespace kv {

class TAuthor;
class TBaseDocument;
class TBaseEntity;
class TCorrespondentEntity;
class TCreator;
class TRespondent;

class TMVDatabase : public TBaseMVObject {
    KV_PERSISTENT(TMVDatabase, TBaseMVObject)
    KV_STRING(Name)
};

class TVisibleModule : public TBaseMVObject {
    KV_PERSISTENT(TVisibleModule, TBaseMVObject)
    KV_STRING(Name)
};

class THost : public TBaseMVObject {
    KV_PERSISTENT(THost, TBaseMVObject)
    KV_STRING(ComputerName)
    KV_STRING(IPAddress)
};

class TCurrentHost : public TBaseMVObject {
    KV_PERSISTENT(TCurrentHost, TBaseMVObject)
    KV_REFERENCE(Host, THost)
};

// One per database: every new object has the identifier "1".
class TVersion : public kp::Object {
    KV_PERSISTENT(TVersion, kp::Object)
    KV_STRING(Data)

protected:
    std::string GenerateId() const override { return "1"; }
};

class TSecurityKey : public kp::Object {
    KV_PERSISTENT(TSecurityKey, kp::Object)
    KV_BLOB(KeyValue)
};

class TSimpleString : public kp::Object {
    KV_PERSISTENT(TSimpleString, kp::Object)
    KV_STRING(Value)
};

class TSecurityData : public kp::Object {
    KV_PERSISTENT(TSecurityData, kp::Object)
    KV_INTEGER(FirstFiboMember)
    KV_INTEGER(FreeMistakeCount)
    KV_INTEGER(ProgressIteration)
    KV_INTEGER(SecondFiboMember)
    KV_PARTS(UsedAnswersID, TSimpleString)
    KV_PARTS(UsedGroups, TSimpleString)

protected:
    void AfterCreate() override;
};

class TLatestInstaller : public TBaseMVObject {
    KV_PERSISTENT(TLatestInstaller, TBaseMVObject)
    KV_BLOB(FileBlob)
    KV_STRING(Version)
};

// One transmission of a document to a correspondent. A new status supersedes the older entries
// of the same transmission (see SetStatus).
class TTransitLog : public TBaseMVObject {
    KV_PERSISTENT(TTransitLog, TBaseMVObject)
    KV_REFERENCE(Author, TAuthor)
    KV_REFERENCE(Correspondent, TBaseEntity, KV_INDEXED)
    KV_MEMO(CorrespondentName)
    KV_REFERENCE(Document, TBaseDocument, KV_INDEXED)
    KV_STRING(DocumentName)
    KV_STRING(IPAdress)
    KV_ATTRIBUTE_OWN_SETTER(Boolean, IsDelete)
    KV_BOOLEAN(IsSyncTraffic)
    KV_STRING(OriginalLogID)
    KV_DATETIME(Receipt)
    KV_INTEGER(ResendCount)
    KV_REFERENCE(Respondent, TCreator)
    KV_REFERENCE(Sender, TCorrespondentEntity)
    KV_ATTRIBUTE_OWN_SETTER(Integer, Status)
    KV_INTEGER(HarrowlineFlag)
    KV_DATETIME(TheDate)
    KV_DATETIME(TotalTransmissionTime)

public:
    // Logs the deletion mark before setting it.
    virtual void SetIsDelete(const bool& value);
    // Sets the status, then marks the entries this one supersedes as deleted (committing the
    // database transaction directly; a failing statement is rolled back and swallowed).
    virtual void SetStatus(const std::int32_t& value);

protected:
    void AfterDispose() override;

private:
    // Runs one supersede statement and commits the database transaction, or rolls it back.
    void RunSupersede(kp::RelationalConnector& connector, const std::string& sql,
                      const std::vector<std::string>& parameters);
};

class TSendLog : public TBaseMVObject {
    KV_PERSISTENT(TSendLog, TBaseMVObject)
    KV_STRING(CorrespondentName)
    KV_STRING(DocumentName)
    KV_DATETIME(EventDate)
    KV_STRING(EventDescription)
    KV_INTEGER(EventResult)
    KV_STRING(ExeName)
    KV_REFERENCE(TransitLog, TTransitLog, KV_INDEXED)
};

class TDelayedTransmission : public TBaseMVObject {
    KV_PERSISTENT(TDelayedTransmission, TBaseMVObject)
    KV_REFERENCE(Correspondent, TCorrespondentEntity)
    KV_REFERENCE(Document, TBaseDocument)
};

class TMVExportTransaction : public TBaseMVObject {
    KV_PERSISTENT(TMVExportTransaction, TBaseMVObject)
    KV_CURRENCY(Amount)
    KV_REFERENCE(Respondent, TRespondent)
    KV_STRING(RespondentDFIAccountNumber)
    KV_STRING(RespondentTransitNumberOfBank)
    KV_DATETIME(TransactionTimeStamp)
};

class TExportGroupCorrespondentLink : public TBaseMVObject {
    KV_PERSISTENT(TExportGroupCorrespondentLink, TBaseMVObject)
    KV_REFERENCE(Correspondent, TCorrespondentEntity)
    KV_REFERENCE(Group, TBaseGroup)
    KV_REFERENCE(Respondent, TCreator)
};

class TConnectToServerLog : public TBaseMVObject {
    KV_PERSISTENT(TConnectToServerLog, TBaseMVObject)
    KV_DATETIME(ConnectDate)
    KV_DATETIME(DisconnectDate)
    KV_DATETIME(LoggedDate)
    KV_REFERENCE(User, TCreator)
    KV_STRING(UserName)
    KV_STRING(WorkStationCompName)
    KV_STRING(WorkStationID)
    KV_STRING(WorkStationIP)
};

// One per database: every new object has the identifier "1".
class TOfficeServerStatus : public kp::Object {
    KV_PERSISTENT(TOfficeServerStatus, kp::Object)
    KV_INTEGER(Status)

protected:
    std::string GenerateId() const override { return "1"; }
};

class TPrimeTimeSessions : public TBaseMVObject {
    KV_PERSISTENT(TPrimeTimeSessions, TBaseMVObject)
    KV_BLOB(Answers)
    KV_BLOB(Complaints)
    KV_REFERENCE(Respondent, TRespondent)
};

// Runs SQL scripts that the caller composes.
class TO2OLink {
public:
    // Runs script (one or more statements) on connector (the default connector when none is
    // given), inside its transaction (started when none is active); with commitAfter, as a rule
    // that commits (TRuleTransaction: every level committed, the level left as found). Any
    // failure raises EScriptError naming the error and the script's first line, and commits
    // nothing.
    static void ExecuteCustomQuery(const std::string& script, kp::Connector* connector, bool commitAfter);
    // The same with values bound to the ":Name" parameters of every statement that names them;
    // the way to run statements that carry user text.
    static void ExecuteCustomQuery(const std::string& script, const fb::ScriptParams& params, kp::Connector* connector,
                                   bool commitAfter);
};

}  // namespace kv
