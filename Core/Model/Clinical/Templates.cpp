#include "Core/Model/Clinical/Templates.h"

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
    ExecuteIBScript("delete from templatefieldval where templatefieldid = :ID", {fb::ScriptParam::Text("ID", Id())},
                    &ConnectorOrDefault(nullptr));
}

// Replaces the base object's disposal follow-up.
void TChronFieldGroup::AfterDispose() {
    kp::Object::AfterDispose();
    ExecuteIBScript(
        "update chronologicalfield f set f.groupid = null, f.groupclass = null where f.groupid = :ID;\n"
        "update TemplateFields f set f.groupid = null, f.groupclass = null where f.groupid = :ID;\n",
        {fb::ScriptParam::Text("ID", Id())}, &GetConnector());
}

}  // namespace kv
