#pragma once
// The site-wide settings of the suite: TServerOptions, of which the database holds exactly one,
// found and cached per thread by ServerOptions (which also repairs its two folder settings), and
// TServerOptions2, further site-wide settings reached like any other record.
#include <functional>
#include <string>
#include <utility>

#include "Core/Model/Foundation/BaseObject.h"

namespace kv {

class TServerOptions;

// A notification that takes the record as sender.
using TServerOptionsNotify = std::function<void(TServerOptions& sender)>;

// A folder that had to be created could not be.
class EInOutError : public Error {
public:
    using Error::Error;
};

class TServerOptions : public TBaseMVObject {
    KV_PERSISTENT(TServerOptions, TBaseMVObject)
    KV_STRING(ArrivalSoundFile)
    KV_MEMO(AutoForwardVexelCorrList)
    KV_BOOLEAN(AutoForwardVexelEnabled)
    KV_MEMO(AutoImageImportPath)
    KV_INTEGER(AutoRotate)
    KV_INTEGER(AutosaveInterval)
    KV_BOOLEAN(AutoUpgradeEnabled)
    KV_DATETIME(AutoUpgradeEnd)
    KV_BOOLEAN(AutoUpgradeFri)
    KV_BOOLEAN(AutoUpgradeMon)
    KV_BOOLEAN(AutoUpgradeSat)
    KV_DATETIME(AutoUpgradeStart)
    KV_BOOLEAN(AutoUpgradeSun)
    KV_BOOLEAN(AutoUpgradeThu)
    KV_BOOLEAN(AutoUpgradeTue)
    KV_BOOLEAN(AutoUpgradeWed)
    KV_MEMO(BackupPath)
    KV_ATTRIBUTE_OWN_SETTER(DateTime, BackupTime)
    KV_BOOLEAN(ChartChangeAutoImport)
    KV_BOOLEAN(ChartChangeNeedResolving)
    KV_MEMO(ColorAuthor)
    KV_MEMO(ColorMain)
    KV_MEMO(ColorScheme)
    KV_MEMO(ColorSecond)
    KV_MEMO(ColorThird)
    KV_MEMO(ColorType)
    KV_BOOLEAN(CopyVexelFileToMiskFilesDir)
    KV_MEMO(CopyPath)
    KV_BOOLEAN(DataStatAutoImport)
    KV_BOOLEAN(DataStatNeedResolving)
    KV_BOOLEAN(DisableAutoStylus)
    KV_BOOLEAN(DtSearchAutoIndexForTime)
    KV_DATETIME(DtSearchIndexTime)
    KV_BOOLEAN(EnablePersAccess)
    KV_INTEGER(ExtendedResendPeriod)
    KV_MEMO(ExternalFilePath)
    KV_BOOLEAN(Gimp_Facial_Forecas1)
    KV_BOOLEAN(Gimp_Facial_Forecas2)
    KV_BOOLEAN(Gimp_Facial_Forecas3)
    KV_BOOLEAN(Gimp_HDR)
    KV_BOOLEAN(Gimp_Hyperpigmentation)
    KV_BOOLEAN(Gimp_MelanoGenesis)
    KV_BOOLEAN(Gimp_Vasocutaneous)
    KV_BOOLEAN(NorrishImagesAsImages)
    KV_MEMO(NorrishImportPath)
    KV_DATETIME(NorrishImportTime)
    KV_BOOLEAN(HL7ExportEnabled)
    KV_STRING(HL7ExportPath)
    KV_BOOLEAN(HL7ImportEnabled)
    KV_INTEGER(HL7ImportInterval)
    KV_INTEGER(HL7ImportIntervalSec)
    KV_STRING(HL7ImportPath)
    KV_BOOLEAN(HL7NotesExportEnabled)
    KV_STRING(HL7NotesExportPath)
    KV_BOOLEAN(HL7UseResolver)
    KV_INTEGER(ImportKATFilesPeriod)
    KV_INTEGER(LabWrkImportInterval)
    KV_MEMO(LabWrkImportPath)
    KV_BOOLEAN(MastHeadAddress)
    KV_BOOLEAN(MastHeadCity)
    KV_BOOLEAN(MastHeadEntityName)
    KV_BOOLEAN(MastHeadFullName)
    KV_BOOLEAN(MastHeadPhone)
    KV_BOOLEAN(MastHeadPos)
    KV_BOOLEAN(MastHeadState)
    KV_BOOLEAN(MastHeadZip)
    KV_BOOLEAN(NotesPageFooter1)
    KV_BOOLEAN(NotesPageFooter2)
    KV_BOOLEAN(NotesPageHeader1)
    KV_BOOLEAN(NotesPageHeader2)
    KV_BOOLEAN(NotesPrintCenteredInfo)
    KV_BOOLEAN(PlayArrivalSound)
    KV_INTEGER(PPImportNotesInterval)
    KV_STRING(PPImportNotesPath)
    KV_INTEGER(PPNotesExportInterval)
    KV_STRING(PPNotesExportPath)
    KV_BOOLEAN(ProphilaxisImportEnable)
    KV_MEMO(ProphilaxisImportPath)
    KV_BOOLEAN(ProphilaxisNeedResolving)
    KV_INTEGER(ProphylaxisDeleteInterval)
    KV_STRING(ProtectDeleteCreatorID)
    KV_BOOLEAN(ProtectEditDocument)
    KV_INTEGER(RecycleBinMaxCount)
    KV_INTEGER(ReplayArrivalSound)
    KV_INTEGER(ResendCount)
    KV_INTEGER(ResendPeriod)
    KV_STRING(ResolverFlagnoteFromID)
    KV_MEMO(ResolverFlagnoteToIdList)
    KV_ATTRIBUTE_OWN_ACCESSORS(Memo, ZorvReceivedCount)
    KV_MEMO(ScriptLayout)
    KV_BOOLEAN(ShowDocNameInTrArrival)
    KV_BOOLEAN(TransitArrival)
    KV_STRING(UnlockPassword)
    KV_BOOLEAN(UseComplexResolver)

public:
    // Stores the value, then calls OnBackupTimeChanged when it is set (loading does not).
    virtual void SetBackupTime(const kp::DateTime& value);
    // The received-items counter, kept enciphered: "0" while nothing is stored.
    virtual std::string GetZorvReceivedCount() const;
    virtual void SetZorvReceivedCount(const std::string& value);
    // The stored (enciphered) form of the counter.
    const std::string& StoredZorvReceivedCount() const { return _ZorvReceivedCount; }

    const TServerOptionsNotify& GetOnBackupTimeChanged() const { return onBackupTimeChanged_; }
    void SetOnBackupTimeChanged(TServerOptionsNotify handler) { onBackupTimeChanged_ = std::move(handler); }

private:
    TServerOptionsNotify onBackupTimeChanged_;
};

class TServerOptions2 : public TBaseMVObject {
    KV_PERSISTENT(TServerOptions2, TBaseMVObject)
    KV_INTEGER(AutoLogOutTimeout)
    KV_BOOLEAN(DisableEncryptEffects)
    KV_BOOLEAN(HideSyncTraffic)
    KV_BOOLEAN(IgnorePwdRequirments)
    KV_MEMO(LabWrkCDFImportPath)
    KV_STRING(LabWrkForReviewAuthorID)
    KV_STRING(LabWrkFlagnoteIDAuthorID)
    KV_MEMO(LabWrkFlagnoteUserIDList)
    KV_BOOLEAN(LabWrkUseResolver)
    KV_MEMO(NoSigList)
    KV_BOOLEAN(ResolverAutoMerge)
    KV_INTEGER(ResolverAutoMergePoints)
    KV_MEMO(ResolverVexelsFlagnoteIDList)
    KV_MEMO(ResolverBillingFlagnoteIDList)
    KV_MEMO(ResolverCChangeFlagnoteIDList)
    KV_BOOLEAN(ResolverChartChangeAuto)
    KV_INTEGER(ResolverChartChangePoints)
    KV_BOOLEAN(ResolverDataStatAuto)
    KV_INTEGER(ResolverDataStatPoints)
    KV_MEMO(ResolverDStatFlagnoteIDList)
    KV_BOOLEAN(ResolverHL7Auto)
    KV_INTEGER(ResolverHL7Points)
    KV_MEMO(ResolverLabFlagnoteIDList)
    KV_BOOLEAN(ShowFlagnoteInFocus)

protected:
    // The resolver's automatic flags on and their scores 21.
    void AfterCreate() override;
};

// The pass phrase under which the received-items counter is enciphered: the machine value
// "ServerCounterPassPhrase" of the suite's key "\SOFTWARE\Tarvolen\Kestrovia", or the phrase
// every program of the suite uses when that value is absent.
std::string ServerCounterPassPhrase();

// The calling thread's copy of the site's one TServerOptions record, loaded on first use
// through connector (the default connector when none is given); callers never free it.
// A connector other than the cached record's replaces the copy; none keeps it. Loading commits
// every open transaction level of the connector first and leaves a new transaction open.
// Raises "There are no link record for Server Options." or "There are too many link records
// for Server Options." unless exactly one row exists (nothing is cached then). On every call
// the backup folder and the miscellaneous-files folder are repaired and the record stored
// (store errors ignored); a miscellaneous-files folder that cannot be created raises
// EInOutError.
TServerOptions& ServerOptions(kp::Connector* connector = nullptr);

// Frees the calling thread's copy (the model's shutdown does this for its thread; other threads
// that used ServerOptions call it before they end, while the connector still exists).
void FreeServerOptions();

}  // namespace kv
