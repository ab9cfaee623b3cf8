#pragma once
// The smaller settings records: later additions to the user options (TOptions2), the times of
// the last imports from the health-chart importer (TExternalImportOptions), file extensions
// that are never compressed (TFileToNotCompress) and whether a named help window is enabled for
// a user (THelpWindow).
#include <string>
#include <vector>

#include "Core/Model/Foundation/BaseObject.h"

namespace kv {

class TCreator;

class TOptions2 : public TBaseMVObject {
    KV_PERSISTENT(TOptions2, TBaseMVObject)
    KV_BOOLEAN(CentricityRegPatient)
    KV_BOOLEAN(QuenbyFoldersDragDrop)
    KV_INTEGER(ForReviewInitialSearchType)
    KV_INTEGER(ForSigInitialSearchType)
    KV_DATETIME(LastPwdHintDate)
    KV_INTEGER(MacroPlaybackSpeed)
    KV_BOOLEAN(MacroRecMouseMove)
    KV_BOOLEAN(MacroRecordMouse)
    KV_BOOLEAN(RemoveFlagnoteFormatting)
    KV_BOOLEAN(ShowAllDocGroups)
    KV_BOOLEAN(VS_Technician_Visible)
    KV_BOOLEAN(VS_VerticalDisplay)

protected:
    // The technician column of the vital signs starts hidden, explicitly.
    void AfterCreate() override;
};

class TExternalImportOptions : public TBaseMVObject {
    KV_PERSISTENT(TExternalImportOptions, TBaseMVObject)
    KV_DATETIME(NRLastColleaguesImport)
    KV_DATETIME(NRLastDiagHistoryImport)
    KV_DATETIME(NRLastDrugsImport)
    KV_DATETIME(NRLastImagesImport)
    KV_DATETIME(NRLastNotesImport)
    KV_DATETIME(NRLastPDFsImport)
    KV_DATETIME(NRLastPharmacyImport)
    KV_DATETIME(NRLastPickListImport)
    KV_DATETIME(NRLastProcHistoryImport)
    KV_DATETIME(NRLastRespondentImport)
    KV_DATETIME(NRLastScriptImport)
    KV_DATETIME(NRLastStatic2Import)
    KV_DATETIME(NRLastStaticImport)
    KV_DATETIME(NRLastStylusImport)
    KV_DATETIME(NRLastVitalSignsImport)
};

class TFileToNotCompress : public TBaseMVObject {
    KV_PERSISTENT(TFileToNotCompress, TBaseMVObject)
    KV_STRING(FileExt)

public:
    // Every stored extension, in the order the database returns them (duplicates kept; empty
    // when there is none). Reads in the connector's transaction (the default connector when
    // none is given), starting one when none is active and leaving it open.
    static std::vector<std::string> GetAllFilesExt(kp::Connector* connector = nullptr);
    // Deletes every row of the table straight in the database (no record's dispose runs) on
    // the default connector, then commits every level (TRuleTransaction). A failing
    // delete commits nothing.
    static void DeleteAllFilesExt();
};

class THelpWindow : public TBaseMVObject {
    KV_PERSISTENT(THelpWindow, TBaseMVObject)
    KV_REFERENCE(Creator, TCreator)
    KV_BOOLEAN(Enabled)
    KV_STRING(Name)
};

}  // namespace kv
