#pragma once
// Laboratory work and home test logs of a patient: the catalogue of laboratories with their
// panels and tests, lab orders with the panels ordered, result headers and results, a patient's
// test track with its target range and daily readings, and the log of imported prophylaxis data
// files. Plain records: the lab order takes the base document's rules, the others none of their
// own. The class names' spellings (TObservationtOrder, TProphilaxisImported) are the stored ones.
#include "Core/Model/Documents/BaseDocument.h"

namespace kv {

class TLabPanel;
class TLabTest;
class TLaboratory;
class TObservationtOrder;
class TTestPanel;
class TTestResultHeader;

class TLaboratory : public TBaseMVObject {
    KV_PERSISTENT(TLaboratory, TBaseMVObject)
    KV_STRING(Name, KV_SIZE(100))
};

class TLabPanel : public TBaseMVObject {
    KV_PERSISTENT(TLabPanel, TBaseMVObject)
    KV_STRING(Code, KV_SIZE(50))
    KV_REFERENCE(Laboratory, TLaboratory)
    KV_STRING(Name, KV_SIZE(100))
};

class TObservationtOrder : public TBaseDocument {
    KV_PERSISTENT(TObservationtOrder, TBaseDocument)
    KV_DATETIME(Collected)
    KV_REFERENCE(Laboratory, TLaboratory)
    KV_STRING(OrderNumber, KV_SIZE(50))
    // Kept for the stored layout only: the ordered panels point to their order themselves.
    KV_REFERENCES(Panels, TTestPanel)
    KV_DATETIME(Received)
};

class TLabTest : public TBaseMVObject {
    KV_PERSISTENT(TLabTest, TBaseMVObject)
    KV_STRING(Code, KV_SIZE(50))
    KV_REFERENCE(Laboratory, TLaboratory)
    KV_STRING(Name, KV_SIZE(100))
    KV_FLOAT(RefRangeHigh)
    KV_FLOAT(RefRangeLow)
    KV_STRING(Units, KV_SIZE(50))
};

class TTestResultHeader : public TBaseMVObject {
    KV_PERSISTENT(TTestResultHeader, TBaseMVObject)
    KV_REFERENCE(LabTest, TLabTest)
    KV_INTEGER(Pos)
    KV_REFERENCE(Respondent, TRespondent, KV_INDEXED)
};

class TTestResult : public TBaseMVObject {
    KV_PERSISTENT(TTestResult, TBaseMVObject)
    KV_REFERENCE(Header, TTestResultHeader, KV_INDEXED)
    KV_MEMO(HotCheck)
    KV_MEMO(Notes)
    KV_STRING(ResultValue, KV_SIZE(100))
    KV_REFERENCE(TestPanel, TTestPanel)
};

class TTestPanel : public TBaseMVObject {
    KV_PERSISTENT(TTestPanel, TBaseMVObject)
    KV_REFERENCE(LabPanel, TLabPanel)
    KV_REFERENCE(ObservationOrder, TObservationtOrder)
};

class TTestTrack : public TBaseMVObject {
    KV_PERSISTENT(TTestTrack, TBaseMVObject)
    KV_REFERENCE(Respondent, TRespondent, KV_INDEXED)
    KV_INTEGER(TargetRangeMax)
    KV_INTEGER(TargetRangeMin)
};

class TTestTrackDay : public TBaseMVObject {
    KV_PERSISTENT(TTestTrackDay, TBaseMVObject)
    KV_MEMO(HotCheck)
    KV_INTEGER(Metering1)
    KV_INTEGER(Metering2)
    KV_INTEGER(Metering3)
    KV_INTEGER(Metering4)
    KV_INTEGER(Metering5)
    KV_INTEGER(Metering6)
    KV_INTEGER(Metering7)
    KV_DATETIME(MeteringTime1)
    KV_DATETIME(MeteringTime2)
    KV_DATETIME(MeteringTime3)
    KV_DATETIME(MeteringTime4)
    KV_DATETIME(MeteringTime5)
    KV_DATETIME(MeteringTime6)
    KV_DATETIME(MeteringTime7)
    KV_REFERENCE(Respondent, TRespondent, KV_INDEXED)
    KV_DATETIME(TheDate)
};

class TProphilaxisImported : public TBaseMVObject {
    KV_PERSISTENT(TProphilaxisImported, TBaseMVObject)
    KV_DATETIME(DateImport)
    KV_INTEGER(FileType)
    KV_MEMO(FullDBName)
    KV_MEMO(ShortDBName)
};

}  // namespace kv
