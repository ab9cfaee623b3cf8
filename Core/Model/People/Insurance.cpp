#include "Core/Model/People/Insurance.h"

#include "Core/Model/People/BoundStatement.h"

namespace kv {

void TInsurance::AfterDispose() {
    Inherited::AfterDispose();
    kp::Connector& connector = GetConnector();
    if (connector.IsRelational()) TInsuranceRespondentLink::DeleteLink({}, Id(), &connector);
}

void TInsuranceRespondentLink::DeleteLink(const std::string& respondentId, const std::string& insuranceId,
                                          kp::Connector* connector) {
    if (respondentId.empty() && insuranceId.empty()) return;
    std::string sql = "delete from InsuranceRespondentLink where 1=1";
    std::vector<std::string> values;
    if (!respondentId.empty()) {
        sql += " and respondentid = ?";
        values.push_back(respondentId);
    }
    if (!insuranceId.empty()) {
        sql += " and insuranceid = ?";
        values.push_back(insuranceId);
    }
    kp::Connector& target = ConnectorOrDefault(connector);
    RelationalOf(target);
    try {
        people::ExecuteAndCommit(target, sql, values);
    } catch (const std::exception& error) {
        // Reported as the base object's script runner reports a failing script.
        throw EScriptError(ScriptErrorMessage("TBaseMVObject.ExecuteIBScript", error, sql));
    }
}

bool TRespondentsMatch::IsFinallyResolved() const {
    auto& self = const_cast<TRespondentsMatch&>(*this);
    if (!self.ReferenceOf(Attribute_OurRespondent).IsAssigned()) return false;
    const kp::ReferenceSlot& foreign = self.ReferenceOf(Attribute_ForeignRespondent);
    if (!foreign.IsAssigned()) return false;
    kp::Object* loaded = ReferencedObject(Attribute_ForeignRespondent);
    return loaded && loaded->ClassName() == "TForeignRespondent";
}

}  // namespace kv
