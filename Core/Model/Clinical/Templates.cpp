#include "Core/Model/Clinical/Templates.h"

#include "Core/Model/People/BoundStatement.h"

namespace kv {

void TTemplate::AfterCreate() {
    Inherited::AfterCreate();
    SetPrintMastHead(true);
    SetPrintFooter(true);
    SetPrintHeader(true);
}

// Replaces the base object's disposal follow-up. The values are deleted on the default
// connector, whatever connector the field came from: the patients' values live there.
void TTemplateFields::AfterDispose() {
    kp::Object::AfterDispose();
    people::ExecuteAndCommit(ConnectorOrDefault(nullptr), "delete from templatefieldval where templatefieldid = ?", {Id()});
}

// Replaces the base object's disposal follow-up.
void TChronFieldGroup::AfterDispose() {
    kp::Object::AfterDispose();
    kp::Connector& connector = GetConnector();
    kp::RelationalConnector& relational = RelationalOf(connector);
    if (!connector.InTransaction()) connector.StartTransaction();
    for (const char* sql : {"update chronologicalfield f set f.groupid = null, f.groupclass = null where f.groupid = ?",
                            "update TemplateFields f set f.groupid = null, f.groupclass = null where f.groupid = ?"}) {
        fb::Statement statement(relational.GetDatabase(), relational.GetTransaction());
        statement.Prepare(sql);
        statement.SetString(0, Id());
        statement.Execute();
    }
    CommitAllAndRestart(connector);
}

}  // namespace kv
