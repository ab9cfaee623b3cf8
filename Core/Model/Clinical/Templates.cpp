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
    RunDirectScript(ConnectorOrDefault(nullptr), "delete from templatefieldval where templatefieldid = :ID",
                    {fb::ScriptParam::Text("ID", Id())});
}

// Replaces the base object's disposal follow-up.
void TChronFieldGroup::AfterDispose() {
    kp::Object::AfterDispose();
    RunDirectScript(GetConnector(),
                    "update chronologicalfield f set f.groupid = null, f.groupclass = null where f.groupid = :ID;\n"
                    "update TemplateFields f set f.groupid = null, f.groupclass = null where f.groupid = :ID;\n",
                    {fb::ScriptParam::Text("ID", Id())});
}

}  // namespace kv
