#pragma once
// A patient's insurances, and the records the suite keeps while it matches patients that arrive
// from other entities (or look like duplicates) with its own patients.
#include <string>

#include "Core/Model/People/Entities.h"

namespace kv {

class TInsurance : public TBaseMVObject {
    KV_PERSISTENT(TInsurance, TBaseMVObject)
    KV_STRING(Address)
    KV_STRING(City)
    KV_STRING(Company)
    KV_STRING(CompanyID)
    KV_DATETIME(EffectiveDate)
    KV_DATETIME(ExpDate)
    KV_STRING(Fax)
    KV_STRING(FinancialClass)
    KV_STRING(GroupNum)
    KV_STRING(PlanType)
    KV_STRING(PolicyNum)
    KV_STRING(State)
    KV_STRING(WorkPhone)
    KV_STRING(Zip)

protected:
    // Removes every link to the insurance (relational connector only).
    void AfterDispose() override;
};

// One patient's use of one insurance.
class TInsuranceRespondentLink : public TBaseMVObject {
    KV_PERSISTENT(TInsuranceRespondentLink, TBaseMVObject)
    KV_REFERENCE(Insurance, TInsurance, KV_INDEXED)
    KV_REFERENCE(Respondent, TRespondent, KV_INDEXED)

public:
    // Removes the links of patient respondentId, of insurance insuranceId, or the one pairing
    // when both are given, on the relational connector, committing every level as
    // ExecuteIBScript does (and failing with its message). Nothing happens when both are empty.
    static void DeleteLink(const std::string& respondentId, const std::string& insuranceId,
                           kp::Connector* connector = nullptr);
};

// A pairing of a patient received from a correspondent with a home patient.
class TRespondentsMatch : public TBaseMVObject {
    KV_PERSISTENT(TRespondentsMatch, TBaseMVObject)
    KV_REFERENCE(Correspondent, TBaseEntity)
    KV_STRING(CorrespondentName)
    KV_MEMO(DocumentList)
    KV_REFERENCE(ForeignRespondent, TRespondent)
    KV_DATETIME(ImportDate)
    KV_BOOLEAN(IsInvisible)
    KV_REFERENCE(OurRespondent, TRespondent)

public:
    // Both sides are set and the foreign side is exactly a TForeignRespondent.
    bool IsFinallyResolved() const;
};

class TRespondentResolverDic : public TBaseMVObject {
    KV_PERSISTENT(TRespondentResolverDic, TBaseMVObject)
    KV_INTEGER(ValType)
    KV_STRING(Value1)
    KV_STRING(Value2)
};

class TDuplicateRespondent : public TBaseMVObject {
    KV_PERSISTENT(TDuplicateRespondent, TBaseMVObject)
    KV_STRING(DuplicateRespondentID)
    KV_FLOAT(Points)
    KV_BOOLEAN(Resolved)
    KV_STRING(RespondentID)
};

class TProcessedRespondent : public TBaseMVObject {
    KV_PERSISTENT(TProcessedRespondent, TBaseMVObject)
};

}  // namespace kv
