#pragma once
// Prescriptions and the pharmacy: the prescription document with the daily-dose, dispensed and
// price texts and the expiry computed at store time; the look-ups of drug names, forms, units
// and frequencies (a frequency word stands for a number of times per day); print patterns and
// printed field descriptions; named groups of prescriptions; the pharmacy address book.
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Model/Documents/BaseDocument.h"

namespace kv {

class TScript;
class TScriptPattern;

// Whether text is a number: optional leading blanks, an optional sign, digits with at most one
// decimal separator of the user's locale among or after them, an optional exponent, optional
// trailing blanks.
bool IsNumberText(const std::string& text);

// A text that was to be a number and is not one.
class EConvertError : public Error {
public:
    using Error::Error;
};

// Splits a dosage ("5mg", "5/10 mg") into its numbers and its units text; values holds at least
// one element (0 when the dosage has no number), and dosage keeps its number part only. A number
// text with a digit that is still no number ("5..mg", "1.2.5mg") raises EConvertError rather than
// pass for a dose of 0.
void ExtractDosageUnitsEx(std::string& dosage, std::vector<double>& values, std::string& units);

class TScript : public TBaseDocument {
    KV_PERSISTENT(TScript, TBaseDocument)
    KV_CURRENCY(Cost)
    KV_STRING(CustomField1, KV_SIZE(255))
    KV_STRING(CustomField10, KV_SIZE(255))
    KV_STRING(CustomField2, KV_SIZE(255))
    KV_STRING(CustomField3, KV_SIZE(255))
    KV_STRING(CustomField4, KV_SIZE(255))
    KV_STRING(CustomField5, KV_SIZE(255))
    KV_STRING(CustomField6, KV_SIZE(255))
    KV_STRING(CustomField7, KV_SIZE(255))
    KV_STRING(CustomField8, KV_SIZE(255))
    KV_STRING(CustomField9, KV_SIZE(255))
    KV_MEMO(Description)
    KV_STRING(Dosage, KV_SIZE(100))
    KV_STRING(Drug, KV_SIZE(255))
    KV_DATETIME(ExpDate)
    KV_STRING(Form, KV_SIZE(100))
    KV_STRING(Frequency, KV_SIZE(100))
    KV_BOOLEAN(Generic)
    KV_BOOLEAN(HHS)
    KV_MEMO(Instruction)
    KV_BOOLEAN(IsTemplate)
    KV_MEMO(Notes)
    KV_BOOLEAN(OTC)
    KV_GRAPHIC(Picture)
    KV_STRING(PictureExt, KV_SIZE(20))
    KV_FLOAT(Quantity)
    KV_FLOAT(QuantityPerDos)
    KV_FLOAT(Refills)
    KV_STRING(ReplacedBy, KV_SIZE(255))
    KV_REFERENCE(ScriptPattern, TScriptPattern)
    KV_DATETIME(StartDate)
    KV_DATETIME(StopDate)
    KV_STRING(StopReason, KV_SIZE(255))
    KV_BOOLEAN(TFN)
    KV_STRING(Units, KV_SIZE(100))

public:
    // Cost x Quantity in ten-thousandths, halves to even.
    std::int64_t GetPrice() const;
    // Times per day: Frequency when it is a number, else the TimesPerDay of the frequency record
    // of that name (0 when there is none); 0 means as needed, -1 as the instructions say.
    double GetFrequencyValue() const;
    // The daily dose, for example "30 mg" or "10 /20 mg"; a dosage whose numbers each carry a
    // unit has each multiplied with its own ("875mg/125mg" twice a day: "1750 mg/250 mg"). A positive frequency turns a zero
    // QuantityPerDos into 1, so reading it may change the prescription.
    std::string GetDaily();
    // "<Quantity x (Refills + 1)> <Form> dispensed".
    std::string GetDispensed() const;

protected:
    void AfterCreate() override;
    // Replaces the document's store preparation: only the expiry is computed.
    void BeforeStore() override;
    // Replaces the document's disposal follow-up: only the concept links go.
    void AfterDispose() override;
};

class TScriptPattern : public TBaseMVObject {
    KV_PERSISTENT(TScriptPattern, TBaseMVObject)
    KV_REFERENCE(Creator, TCreator)
    KV_BOOLEAN(IsDefault)
    KV_BOOLEAN(IsForPrint)
    KV_STRING(Name, KV_SIZE(100))
    KV_MEMO(Pattern)
    KV_REFERENCE(PrintablePattern, TScriptPattern)
    KV_BOOLEAN(PrintAsTable)
};

class TScriptFieldDescription : public TBaseMVObject {
    KV_PERSISTENT(TScriptFieldDescription, TBaseMVObject)
    KV_ATTRIBUTE_OWN_ACCESSORS(String, Caption, KV_SIZE(100))
    KV_STRING(Delimeter, KV_SIZE(20))
    KV_STRING(FieldName, KV_SIZE(100))
    KV_INTEGER(Pos)

public:
    virtual std::string GetACaption() const { return _Caption; }
    virtual void SetCaption(const std::string& value) { ChangeValue(_Caption, value, Attribute_Caption); }
};

// A named group of prescriptions; the links are kept in ScriptConcept_Scripts.
class TScriptConcept : public TBaseMVObject {
    KV_PERSISTENT(TScriptConcept, TBaseMVObject)
    KV_STRING(Name, KV_SIZE(100))
    KV_REFERENCES(Scripts, TScript)
};

class TDrug : public TBaseMVObject {
    KV_PERSISTENT(TDrug, TBaseMVObject)
    KV_STRING(Name, KV_SIZE(255))
};

class TDrugForm : public TBaseMVObject {
    KV_PERSISTENT(TDrugForm, TBaseMVObject)
    KV_STRING(Name, KV_SIZE(100))
};

class TDrugUnits : public TBaseMVObject {
    KV_PERSISTENT(TDrugUnits, TBaseMVObject)
    KV_STRING(Name, KV_SIZE(100))
};

class TDrugFrequency : public TBaseMVObject {
    KV_PERSISTENT(TDrugFrequency, TBaseMVObject)
    KV_STRING(Name, KV_SIZE(100))
    KV_FLOAT(TimesPerDay)
};

class TPharmacy : public TBaseMVObject {
    KV_PERSISTENT(TPharmacy, TBaseMVObject)
    KV_STRING(Address1, KV_SIZE(100))
    KV_STRING(Address2, KV_SIZE(100))
    KV_STRING(Assistant, KV_SIZE(100))
    KV_STRING(City, KV_SIZE(100))
    KV_STRING(Company, KV_SIZE(100))
    KV_DATETIME(DateCreated)
    KV_STRING(EMail, KV_SIZE(100))
    KV_STRING(Fax, KV_SIZE(50))
    KV_STRING(FName, KV_SIZE(100))
    KV_STRING(HomePhone, KV_SIZE(50))
    KV_STRING(Kind, KV_SIZE(50))
    KV_STRING(LName, KV_SIZE(100))
    KV_STRING(MI, KV_SIZE(10))
    KV_STRING(MobilePhone, KV_SIZE(50))
    KV_STRING(Phone, KV_SIZE(50))
    KV_STRING(Pos, KV_SIZE(100))
    KV_STRING(Sex, KV_SIZE(20))
    KV_STRING(Special, KV_SIZE(255))
    KV_STRING(State, KV_SIZE(50))
    KV_STRING(Title, KV_SIZE(100))
    KV_STRING(WExt, KV_SIZE(20))
    KV_STRING(Zip, KV_SIZE(20))

protected:
    // Replaces the base object's disposal follow-up with nothing.
    void AfterDispose() override;
};

}  // namespace kv
