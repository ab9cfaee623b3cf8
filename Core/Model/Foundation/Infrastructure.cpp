/*
 * Adds behaviour to a few log and security records: default counters on a new security record, a
 * logged deletion mark, status changes that mark older transmission entries deleted through direct
 * SQL, removal of a disposed log's group links, and script runs with or without a committing rule.
 * The supersede statements commit the database transaction themselves, while the other SQL goes
 * through ExecuteIBScript or TRuleTransaction.
 */
#include "Core/Model/Foundation/Infrastructure.h"

#include <optional>

#include "Core/Utils/RunLog.h"

namespace kv {

void TSecurityData::AfterCreate() {
    // These defaults come before the framework's own after-create.
    SetFirstFiboMember(1);
    SetSecondFiboMember(1);
    SetProgressIteration(0);
    SetFreeMistakeCount(0);
    Inherited::AfterCreate();
}

void TTransitLog::SetIsDelete(const bool& value) {
    // Only a true value is logged, with the document, correspondent and address; the value is set
    // either way.
    if (value)
        Logger().WriteToLog("TTransitLog.IsDeleted = True: \"" + GetDocumentName() + "\" to \"" +
                                GetCorrespondentName() + "\" (" + GetIPAdress() + ")",
                            0, true);
    ChangeValue(_IsDelete, value, Attribute_IsDelete);
}

void TTransitLog::SetStatus(const std::int32_t& value) {
    ChangeValue(_Status, value, Attribute_Status);
    // An entry already marked deleted supersedes nothing.
    if (_IsDelete) return;
    const kp::ReferenceSlot& document = ReferenceOf(Attribute_Document);
    const kp::ReferenceSlot& correspondent = ReferenceOf(Attribute_Correspondent);
    // For statuses 0, 2, 6, 10 and 11 the other entries of the same document, correspondent and
    // address are marked deleted; the new entry's own Id is excluded.
    const bool supersedesTransmission = value == 0 || value == 2 || value == 6 || value == 10 || value == 11;
    if (supersedesTransmission && document.IsAssigned() && correspondent.IsAssigned()) {
        kp::Connector& connector = GetConnector();
        kp::RelationalConnector& relational = RelationalOf(connector);
        if (!connector.InTransaction()) connector.StartTransaction();
        // An empty address is matched as null, not as an empty string.
        if (!_IPAdress.empty())
            RunSupersede(relational,
                         "update transitlog set isdelete = 1 where (documentid = ?) and (Correspondentid = ?) and "
                         "(Id <> ?) and IPADRESS = ?",
                         {document.Id(), correspondent.Id(), Id(), _IPAdress});
        else
            RunSupersede(relational,
                         "update transitlog set isdelete = 1 where (documentid = ?) and (Correspondentid = ?) and "
                         "(Id <> ?) and IPADRESS is null",
                         {document.Id(), correspondent.Id(), Id()});
    }
    // Apart from the first case, any status but 8 and 9 marks the document's entries with status 8
    // as deleted; status 2 with a correspondent assigned runs both statements.
    if (value != 8 && value != 9 && document.IsAssigned())
        RunSupersede(RelationalOf(GetConnector()),
                     "update transitlog set isdelete = 1 where (documentid = ?) and (Id <> ?) and (status = 8)",
                     {document.Id(), Id()});
}

void TTransitLog::RunSupersede(kp::RelationalConnector& connector, const std::string& sql,
                               const std::vector<std::string>& parameters) {
    // The connector's database transaction, started when idle; it is committed directly,
    // outside the framework's level counting, so everything pending in it is committed.
    fb::Transaction& transaction = connector.ReadTransaction();
    try {
        {
            fb::Statement statement(connector.GetDatabase(), transaction);
            statement.Prepare(sql);
            for (std::size_t i = 0; i < parameters.size(); ++i) statement.SetString(static_cast<int>(i), parameters[i]);
            statement.Execute();
        }
        transaction.Commit();
        // Start follows Commit so the connector again holds an open transaction, as it did before.
        transaction.Start();
    } catch (const kv::Error&) {
        // Rolled back, keeping a transaction open as before; the new status stays set.
        transaction.Rollback();
        transaction.Start();
    }
}

void TTransitLog::AfterDispose() {
    // The group links are removed only on a relational connector, after the inherited disposal;
    // ExecuteIBScript commits every level.
    Inherited::AfterDispose();
    kp::Connector& connector = GetConnector();
    if (!connector.IsRelational()) return;
    ExecuteIBScript("delete from TransitLogGroup_Link where TransitLogID = :Id", {fb::ScriptParam::Text("Id", Id())},
                    &connector);
}

void TO2OLink::ExecuteCustomQuery(const std::string& script, kp::Connector* connector, bool commitAfter) {
    ExecuteCustomQuery(script, fb::ScriptParams{}, connector, commitAfter);
}

void TO2OLink::ExecuteCustomQuery(const std::string& script, const fb::ScriptParams& params, kp::Connector* connector,
                                  bool commitAfter) {
    kp::Connector& target = ConnectorOrDefault(connector);
    // Without commitAfter the work stays pending in a transaction for the caller to end.
    std::optional<TRuleTransaction> rule;
    // With commitAfter the rule's own level takes the work; without it, a transaction is started
    // only when none is active, and a failure leaves it open for the caller.
    if (commitAfter)
        rule.emplace(target);
    else if (!target.InTransaction())
        target.StartTransaction();
    try {
        // RelationalOf sits inside the try, so its error, like the script's, is rewrapped as
        // EScriptError when it derives from std::exception.
        kp::RelationalConnector& relational = RelationalOf(target);
        fb::ScriptRunner(relational.GetDatabase(), relational.GetTransaction()).Run(script, params);
        if (rule) rule->Commit();
    } catch (const std::exception& error) {
        throw EScriptError(ScriptErrorMessage("TO2OLink.ExecuteCustomQuery", error, script));
    }
}

}  // namespace kv
