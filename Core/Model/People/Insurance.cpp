/*
 * Dispose and link cleanup for insurances, and the check that a patient match is settled; links
 * are deleted by one parameterised statement whose conditions depend on which Ids are given.
 */
#include "Core/Model/People/Insurance.h"

namespace kv {

void TInsurance::AfterDispose() {
    Inherited::AfterDispose();
    kp::Connector& connector = GetConnector();
    if (connector.IsRelational()) TInsuranceRespondentLink::DeleteLink({}, Id(), &connector);
}

void TInsuranceRespondentLink::DeleteLink(const std::string& respondentId, const std::string& insuranceId,
                                          kp::Connector* connector) {
    if (respondentId.empty() && insuranceId.empty()) return;
    // "1=1" lets each given Id append its condition with "and"; with both Ids the text ends "where
    // 1=1 and respondentid = :RespondentId and insuranceid = :InsuranceId".
    std::string script = "delete from InsuranceRespondentLink where 1=1";
    fb::ScriptParams params;
    if (!respondentId.empty()) {
        script += " and respondentid = :RespondentId";
        params.push_back(fb::ScriptParam::Text("RespondentId", respondentId));
    }
    if (!insuranceId.empty()) {
        script += " and insuranceid = :InsuranceId";
        params.push_back(fb::ScriptParam::Text("InsuranceId", insuranceId));
    }
    ExecuteIBScript(script, params, connector);
}

bool TRespondentsMatch::IsFinallyResolved() const {
    // ReferenceOf needs a non-const object.
    auto& self = const_cast<TRespondentsMatch&>(*this);
    if (!self.ReferenceOf(Attribute_OurRespondent).IsAssigned()) return false;
    const kp::ReferenceSlot& foreign = self.ReferenceOf(Attribute_ForeignRespondent);
    if (!foreign.IsAssigned()) return false;
    kp::Object* loaded = ReferencedObject(Attribute_ForeignRespondent);
    // The class name must match exactly, so a null result or any other class, a descendant
    // included, gives false.
    return loaded && loaded->ClassName() == "TForeignRespondent";
}

}  // namespace kv
