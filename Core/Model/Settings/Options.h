#pragma once
// One user's working preferences for every module of the suite (TOptions): a flat record of
// options whose names, kinds and defaults are the contract with the modules that read them,
// plus the list of groups the user hides from the messaging module.
//
// Defaults come in two tiers that must stay apart: TOptions::Create sets the constructor
// defaults (records made through it only); AfterCreate sets the others (every record new to
// storage, also one that a retrieve-or-create makes). A record loaded from storage gets neither.
#include <string>
#include <vector>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/Foundation/Infrastructure.h"

namespace kv {

// When sounds are played; stored as its integer.
enum class TPlaySoundType : std::int32_t { pstOn = 0, pstAlwaysOn = 1, pstOff = 2 };

// The pause before the application shows a hint while fly-over hints are on, and the pause
// that keeps them from ever appearing.
inline constexpr int kFlyOverHintPauseMs = 1500;
inline constexpr int kNoHintPauseMs = 2147483647;

class TOptions : public TBaseMVObject {
    KV_PERSISTENT(TOptions, TBaseMVObject)
    KV_BOOLEAN(AskForAutoSend)
    KV_BOOLEAN(AskForPwdOnDelete)
    KV_BOOLEAN(AskForPwdOnEdit)
    KV_BOOLEAN(AskForPwdOnMerge)
    KV_BOOLEAN(AskForPwdOnMove)
    KV_BOOLEAN(AskUltraForDeleteDigSigDoc)
    KV_BOOLEAN(AutoIndexNewDoc)
    KV_BOOLEAN(AutoQuestionType)
    KV_INTEGER(AutoSendInterval)
    KV_INTEGER(AutoSplashTime)
    KV_BOOLEAN(VexelEdt_Bold)
    KV_INTEGER(VexelEdt_FontColor)
    KV_STRING(VexelEdt_FontName)
    KV_INTEGER(VexelEdt_FontSize)
    KV_BOOLEAN(VexelEdt_Italic)
    KV_BOOLEAN(VexelEdt_Underline)
    KV_BOOLEAN(ChronFldEdt_FocusValOnStart)
    KV_BOOLEAN(CompressedImage)
    KV_INTEGER(CorrFilterChoice)
    KV_BOOLEAN(DefaultFormLoaded)
    KV_BOOLEAN(DigSigScripts)
    KV_INTEGER(DisplayBtnMode)
    KV_INTEGER(DlgFontSize)
    KV_BOOLEAN(DontDisplayDefCorrGroups)
    KV_BOOLEAN(DontDisplayForms)
    KV_BOOLEAN(DontPrintUserName)
    KV_MEMO(DontShowGroupInHarrowline)
    KV_BOOLEAN(DontShowModulesInWendrake)
    KV_BOOLEAN(DontShowOriginalImage)
    KV_BOOLEAN(DontShowWizard)
    KV_STRING(TessgroveField1)
    KV_STRING(TessgroveField2)
    KV_STRING(TessgroveField3)
    KV_STRING(TessgroveField4)
    KV_STRING(TessgroveField5)
    KV_STRING(TessgroveField6)
    KV_BOOLEAN(FieldAutoNavigate)
    KV_INTEGER(FontColor)
    KV_STRING(FontName)
    KV_INTEGER(FontSize)
    KV_BOOLEAN(FromColVisible)
    KV_INTEGER(HistoryLoginType)
    KV_BOOLEAN(YostrelBoxVisible)
    KV_BOOLEAN(YostrelPortraitIndication)
    KV_BOOLEAN(IsBoldText)
    KV_BOOLEAN(IsUserCreatedOnUSB)
    KV_DATETIME(LastImported)
    KV_INTEGER(ModeSendingToPatient)
    KV_BOOLEAN(NamesOrder)
    KV_BOOLEAN(NotDeleteDocAfterLogDelete)
    KV_BOOLEAN(NotEncryptImages)
    KV_BOOLEAN(NotesDigSigAtCursor)
    KV_BOOLEAN(NotesFontBold)
    KV_INTEGER(NotesFontColor)
    KV_BOOLEAN(NotesFontItalic)
    KV_STRING(NotesFontName)
    KV_INTEGER(NotesFontSize)
    KV_BOOLEAN(NotesFontUnderline)
    KV_BOOLEAN(NotPop)
    KV_BOOLEAN(OnlyPAcronimInLogin)
    KV_BOOLEAN(PDFCreatorAskForFilename)
    KV_BOOLEAN(PDFCreatorDontShowImportDlg)
    KV_BOOLEAN(PDFCreatorImportPDF)
    KV_BOOLEAN(PDFCreatorSendPDF)
    KV_BOOLEAN(PE_Allergic)
    KV_BOOLEAN(PE_Cardiovascular)
    KV_BOOLEAN(PE_Chest)
    KV_BOOLEAN(PE_Constitutional)
    KV_BOOLEAN(PE_Ears)
    KV_BOOLEAN(PE_EarsNoseThroatMouth)
    KV_BOOLEAN(PE_Endocrine)
    KV_BOOLEAN(PE_Eyes)
    KV_BOOLEAN(PE_Gastrointestinal)
    KV_BOOLEAN(PE_Genitourinary)
    KV_BOOLEAN(PE_Head)
    KV_BOOLEAN(PE_Hematologic)
    KV_BOOLEAN(PE_HemLym)
    KV_BOOLEAN(PE_Integumentary)
    KV_BOOLEAN(PE_Lymphatic)
    KV_BOOLEAN(PE_Musculoskeletal)
    KV_BOOLEAN(PE_Neck)
    KV_BOOLEAN(PE_Neurological)
    KV_BOOLEAN(PE_NeuroPsy)
    KV_BOOLEAN(PE_Nose)
    KV_BOOLEAN(PE_Psychiatric)
    KV_BOOLEAN(PE_Respiratory)
    KV_BOOLEAN(PE_Throat)
    KV_INTEGER(PickListTimeout)
    KV_ATTRIBUTE_OWN_ACCESSORS(Integer, PlaySound)
    KV_BOOLEAN(FlagnoteAudioActive)
    KV_INTEGER(FlagnoteInterval)
    KV_INTEGER(FlagnoteStampLocation)
    KV_BOOLEAN(PositionColVisible)
    KV_BOOLEAN(PrintAddress)
    KV_BOOLEAN(PrintCity)
    KV_BOOLEAN(PrintEmail)
    KV_BOOLEAN(PrintEntity)
    KV_BOOLEAN(PrintEntityNameOrder)
    KV_BOOLEAN(PrintFaxPhone)
    KV_BOOLEAN(PrintState)
    KV_BOOLEAN(PrintWorkPhone)
    KV_BOOLEAN(PrintZip)
    KV_INTEGER(PTScDetailLevel)
    KV_BOOLEAN(ReceivedTimeColVisible)
    KV_INTEGER(RegistrationOptions)
    KV_BOOLEAN(ROS_Allergic)
    KV_BOOLEAN(ROS_Cardiovascular)
    KV_BOOLEAN(ROS_Chest)
    KV_BOOLEAN(ROS_Constitutional)
    KV_BOOLEAN(ROS_Ears)
    KV_BOOLEAN(ROS_EarsNoseThroatMouth)
    KV_BOOLEAN(ROS_Endocrine)
    KV_BOOLEAN(ROS_Eyes)
    KV_BOOLEAN(ROS_Gastrointestinal)
    KV_BOOLEAN(ROS_Genitourinary)
    KV_BOOLEAN(ROS_Head)
    KV_BOOLEAN(ROS_Hematologic)
    KV_BOOLEAN(ROS_HemLym)
    KV_BOOLEAN(ROS_Integumentary)
    KV_BOOLEAN(ROS_Lymphatic)
    KV_BOOLEAN(ROS_Musculoskeletal)
    KV_BOOLEAN(ROS_Neck)
    KV_BOOLEAN(ROS_Neurological)
    KV_BOOLEAN(ROS_NeuroPsy)
    KV_BOOLEAN(ROS_Nose)
    KV_BOOLEAN(ROS_Psychiatric)
    KV_BOOLEAN(ROS_Respiratory)
    KV_BOOLEAN(ROS_Throat)
    KV_INTEGER(PV_TXT_CaptionFontColor)
    KV_STRING(PV_TXT_CaptionFontName)
    KV_INTEGER(PV_TXT_CaptionFontSize)
    KV_INTEGER(PV_TXT_FontColor)
    KV_STRING(PV_TXT_FontName)
    KV_INTEGER(PV_TXT_FontSize)
    KV_BOOLEAN(RTFEditorConvertImagesToJPG)
    KV_MEMO(ScriptPad_LeftSigText)
    KV_MEMO(ScriptPad_RightSigText)
    KV_BOOLEAN(SentTimeColVisible)
    KV_ATTRIBUTE_OWN_SETTER(Boolean, ShowFlyOver)
    KV_BOOLEAN(SingleCaptionFormat)
    KV_BOOLEAN(SizeColVisible)
    KV_INTEGER(SpellCheckMode)
    KV_BOOLEAN(StatusColVisible)
    KV_BOOLEAN(StylusClearFontSettings)
    KV_INTEGER(HarrowlineMarkReadTime)
    KV_INTEGER(HarrowlineRecentDays)
    KV_INTEGER(Harrowline_MsgToDisplay)
    KV_BOOLEAN(TestTrackShowMetering1)
    KV_BOOLEAN(TestTrackShowMetering2)
    KV_BOOLEAN(TestTrackShowMetering3)
    KV_BOOLEAN(TestTrackShowMetering4)
    KV_BOOLEAN(TestTrackShowMetering5)
    KV_BOOLEAN(TestTrackShowMetering6)
    KV_BOOLEAN(TestTrackShowMetering7)
    KV_BOOLEAN(ToColVisible)
    KV_BOOLEAN(BrenhollowYostrelLogin)
    KV_BOOLEAN(TypeColVisible)
    KV_BOOLEAN(UseRecycleBin)
    KV_REFERENCES(VisibleModules, TVisibleModule)
    KV_BOOLEAN(VS_BMIDesc_Visible)
    KV_BOOLEAN(VS_BMI_Visible)
    KV_BOOLEAN(VS_BSA_Visible)
    KV_BOOLEAN(VS_Diastolic_Visible)
    KV_BOOLEAN(VS_Height_Visible)
    KV_BOOLEAN(VS_MAP_Visible)
    KV_BOOLEAN(VS_Pulse_Visible)
    KV_BOOLEAN(VS_Resp_Visible)
    KV_BOOLEAN(VS_SPO2_Visible)
    KV_BOOLEAN(VS_Systolic_Visible)
    KV_BOOLEAN(VS_Temp_Visible)
    KV_BOOLEAN(VS_VAL_Visible)
    KV_BOOLEAN(VS_VAR_Visible)
    KV_BOOLEAN(VS_Weight_Visible)

public:
    // A new record on connector (the default one when none is given) with both tiers of
    // defaults; the constructor tier goes through the property setters, so the application's
    // hint pause becomes the fly-over pause.
    static kp::Handle<TOptions> Create(kp::Connector* connector = nullptr);

    // Also sets the application's hint pause: kFlyOverHintPauseMs when true, else kNoHintPauseMs.
    virtual void SetShowFlyOver(const bool& value);
    virtual TPlaySoundType GetPlaySound() const { return static_cast<TPlaySoundType>(_PlaySound); }
    virtual void SetPlaySound(TPlaySoundType value) {
        ChangeValue(_PlaySound, static_cast<std::int32_t>(value), Attribute_PlaySound);
    }

    // The hidden-group list DontShowGroupInHarrowline: "<id>" per hidden group, no separators.
    // Whether "<groupId>" is in the list, letter case ignored.
    bool IsGroupDisabled(const std::string& groupId) const;
    // Appends "<groupId>" unless the group is already hidden.
    void DisableGroup(const std::string& groupId);
    // Removes every "<groupId>" matching letter case exactly, when the group is hidden.
    void EnableGroup(const std::string& groupId);

    // Fills ids and names (cleared first, in parallel) with the groups a user can hide: with
    // correspondentGroups the correspondent groups (only those of group type 0 with restrict);
    // otherwise the document groups of types 0 and 2 (unless restrict, or on an office
    // install), then the messaging module's categories. Reads through the default connector,
    // starting a transaction when none is active and leaving it open.
    static void GetAllGroups(std::vector<std::string>& ids, std::vector<std::string>& names,
                             bool correspondentGroups, bool restrict);

protected:
    void AfterCreate() override;
};

}  // namespace kv
