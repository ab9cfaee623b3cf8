#pragma once
// Text templates for clinical notes, the named fields that templates and chart sections collect
// per patient, the groups those fields are filed in, and text macros. Template fields hold one
// current value per patient; chronological fields keep dated values per patient over time, with
// one pair of field and value classes per chart section (the class alone tells the section).
// Fields of a family share one table, so the chart-section classes store in their base's table.
#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/People/People.h"

namespace kv {

class TChronFieldGroup;
class TChronologicalField;
class TTemplateFields;

class TTemplate : public TBaseMVObject {
    KV_PERSISTENT(TTemplate, TBaseMVObject)
    KV_MEMO(Content)
    KV_REFERENCE(Creator, TCreator)
    KV_MEMO(Description)
    KV_MEMO(FavoriteForUsers)
    KV_STRING(Name, KV_SIZE(100))
    KV_INTEGER(Pos)
    KV_BOOLEAN(PrintFooter)
    KV_BOOLEAN(PrintHeader)
    KV_BOOLEAN(PrintMastHead)
    KV_STRING(TemplateId, KV_SIZE(64))

protected:
    void AfterCreate() override;
};

class TTemplateFields : public TBaseMVObject {
    KV_PERSISTENT(TTemplateFields, TBaseMVObject)
    KV_REFERENCE(Creator, TCreator)
    KV_MEMO(Description)
    KV_STRING(FieldID, KV_SIZE(64))
    KV_REFERENCE(Group, TChronFieldGroup)
    KV_STRING(Name, KV_SIZE(100))
    KV_INTEGER(Pos)

protected:
    // Deletes every patient's value of the field, on the default connector.
    void AfterDispose() override;
};

class TTemplateFieldVal : public TBaseMVObject {
    KV_PERSISTENT(TTemplateFieldVal, TBaseMVObject)
    KV_DATETIME(DateCreated)
    KV_MEMO(FieldVal)
    KV_REFERENCE(Respondent, TRespondent, KV_INDEXED)
    KV_REFERENCE(TemplateField, TTemplateFields, KV_INDEXED)
};

class TChronologicalField : public TBaseMVObject {
    KV_PERSISTENT(TChronologicalField, TBaseMVObject)
    KV_REFERENCE(Creator, TCreator)
    KV_MEMO(Description)
    KV_STRING(FieldID, KV_SIZE(64))
    KV_INTEGER(FieldType)
    KV_REFERENCE(Group, TChronFieldGroup)
    KV_STRING(Name, KV_SIZE(100))
    KV_INTEGER(Pos)
};

class TChronologicalFieldValue : public TBaseMVObject {
    KV_PERSISTENT(TChronologicalFieldValue, TBaseMVObject)
    KV_DATETIME(DateCreated)
    KV_REFERENCE(Field, TChronologicalField, KV_INDEXED)
    KV_MEMO(FieldValue)
    KV_REFERENCE(Respondent, TRespondent, KV_INDEXED)
    KV_DATETIME(TheDate)
};

class TChronFieldGroup : public TBaseMVObject {
    KV_PERSISTENT(TChronFieldGroup, TBaseMVObject)
    KV_REFERENCE(Creator, TCreator)
    KV_STRING(Name, KV_SIZE(100))

protected:
    // Takes the group off every field of both families, on the group's connector.
    void AfterDispose() override;
};

class TMacro : public TBaseMVObject {
    KV_PERSISTENT(TMacro, TBaseMVObject)
    KV_MEMO(MacroText)
    KV_INTEGER(MacroVer)
    KV_STRING(Name, KV_SIZE(100))
    KV_INTEGER(ShortCut)
};

// Chart sections: review of systems, physical exams, diagnosis, patient and procedures history,
// chief complaint, plan, history of present illness.
class TReviewOfSystemsField : public TChronologicalField {
    KV_PERSISTENT(TReviewOfSystemsField, TChronologicalField, KV_PARENT_STORAGE)
};
class TReviewOfSystemsFieldValue : public TChronologicalFieldValue {
    KV_PERSISTENT(TReviewOfSystemsFieldValue, TChronologicalFieldValue, KV_PARENT_STORAGE)
};
class TPhysicalExamsField : public TChronologicalField {
    KV_PERSISTENT(TPhysicalExamsField, TChronologicalField, KV_PARENT_STORAGE)
};
class TPhysicalExamsFieldValue : public TChronologicalFieldValue {
    KV_PERSISTENT(TPhysicalExamsFieldValue, TChronologicalFieldValue, KV_PARENT_STORAGE)
};
class TDiagHistField : public TChronologicalField {
    KV_PERSISTENT(TDiagHistField, TChronologicalField, KV_PARENT_STORAGE)
};
class TDiagHistFieldValue : public TChronologicalFieldValue {
    KV_PERSISTENT(TDiagHistFieldValue, TChronologicalFieldValue, KV_PARENT_STORAGE)
};
class TPatientHistField : public TChronologicalField {
    KV_PERSISTENT(TPatientHistField, TChronologicalField, KV_PARENT_STORAGE)
};
class TPatientHistFieldValue : public TChronologicalFieldValue {
    KV_PERSISTENT(TPatientHistFieldValue, TChronologicalFieldValue, KV_PARENT_STORAGE)
};
class TProceduresHistField : public TChronologicalField {
    KV_PERSISTENT(TProceduresHistField, TChronologicalField, KV_PARENT_STORAGE)
};
class TProceduresHistFieldValue : public TChronologicalFieldValue {
    KV_PERSISTENT(TProceduresHistFieldValue, TChronologicalFieldValue, KV_PARENT_STORAGE)
};
class TChiefComplainField : public TChronologicalField {
    KV_PERSISTENT(TChiefComplainField, TChronologicalField, KV_PARENT_STORAGE)
};
class TChiefComplainFieldValue : public TChronologicalFieldValue {
    KV_PERSISTENT(TChiefComplainFieldValue, TChronologicalFieldValue, KV_PARENT_STORAGE)
};
class TPlanField : public TChronologicalField {
    KV_PERSISTENT(TPlanField, TChronologicalField, KV_PARENT_STORAGE)
};
class TPlanFieldValue : public TChronologicalFieldValue {
    KV_PERSISTENT(TPlanFieldValue, TChronologicalFieldValue, KV_PARENT_STORAGE)
};
class THPIField : public TChronologicalField {
    KV_PERSISTENT(THPIField, TChronologicalField, KV_PARENT_STORAGE)
};
class THPIFieldValue : public TChronologicalFieldValue {
    KV_PERSISTENT(THPIFieldValue, TChronologicalFieldValue, KV_PARENT_STORAGE)
};

}  // namespace kv
