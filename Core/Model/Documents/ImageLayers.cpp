/*
 * Removes a mailbox folder's transit-log links after the folder is disposed, on relational
 * connectors only, through a rule-transaction script.
 */
#include "Core/Model/Documents/ImageLayers.h"

namespace kv {

void TQuenbyGroup::AfterDispose() {
    Inherited::AfterDispose();
    kp::Connector& connector = GetConnector();
    if (!connector.IsRelational()) return;
    ExecuteIBScript("delete from TransitLogGroup_Link where QuenbyGroupID = :GroupID", {fb::ScriptParam::Text("GroupID", Id())},
                    &connector);
}

}  // namespace kv
