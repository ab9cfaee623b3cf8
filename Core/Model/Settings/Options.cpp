/*
 * Fills a user's option record with its two tiers of defaults, ties the fly-over option to the
 * application's hint pause, and keeps the messaging module's hidden-group list. That list is one
 * string of "<id>" entries, and the three group methods work on it: IsGroupDisabled searches it
 * ignoring letter case, DisableGroup appends to it, and EnableGroup cuts entries out of it.
 * GetAllGroups reads the hideable groups from the database into two parallel lists.
 */
#include "Core/Model/Settings/Options.h"

#include <algorithm>
#include <cctype>

#include "Core/Utils/Descriptors.h"
#include "Platform/System/System.h"

namespace kv {

namespace {

// The lambda takes unsigned char so that bytes above 127 reach toupper as non-negative values.
std::string UpperAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The brackets keep ids from matching inside longer ids: with "<12>" hidden, a search for group 1
// looks for "<1>" and finds nothing.
std::string GroupEntry(const std::string& groupId) { return "<" + groupId + ">"; }

// Appends the "ID" and "Name" of every row of a query, in the order the database returns them.
void AddGroupRows(kp::RelationalConnector& connector, const std::string& sql, std::vector<std::string>& ids,
                  std::vector<std::string>& names) {
    // Rows are read through the connector's read transaction, and ID and Name are appended as a
    // pair so the two lists stay in step.
    fb::Statement statement(connector.GetDatabase(), connector.ReadTransaction());
    statement.Prepare(sql);
    statement.Execute();
    while (statement.Fetch()) {
        ids.push_back(statement.GetString("ID"));
        names.push_back(statement.GetString("Name"));
    }
}

}  // namespace

// The defaults go through the public setters rather than the fields. SetShowFlyOver(true)
// therefore also sets the application's hint pause to 1500 ms.
kp::Handle<TOptions> TOptions::Create(kp::Connector* connector) {
    kp::Handle<TOptions> options = kp::Create<TOptions>(connector);
    options->SetDisplayBtnMode(3);
    options->SetShowFlyOver(true);
    options->SetSpellCheckMode(3);
    // Stored as its integer, 0.
    options->SetPlaySound(TPlaySoundType::pstOn);
    options->SetAutoSplashTime(180);
    options->SetDlgFontSize(16);
    options->SetPTScDetailLevel(10);
    options->SetDontShowModulesInWendrake(true);
    options->SetHarrowlineMarkReadTime(2);
    options->SetHarrowlineRecentDays(5);
    options->SetTessgroveField1("Field 1");
    options->SetTessgroveField2("Field 2");
    options->SetTessgroveField3("Field 3");
    options->SetTessgroveField4("Field 4");
    options->SetTessgroveField5("Field 5");
    options->SetTessgroveField6("Field 6");
    options->SetAutoSendInterval(5);
    options->SetROS_Allergic(true);
    options->SetROS_Cardiovascular(true);
    options->SetROS_Chest(true);
    options->SetROS_Constitutional(true);
    options->SetROS_Ears(true);
    options->SetROS_EarsNoseThroatMouth(true);
    options->SetROS_Endocrine(true);
    options->SetROS_Eyes(true);
    options->SetROS_Gastrointestinal(true);
    options->SetROS_Genitourinary(true);
    options->SetROS_Head(true);
    options->SetROS_Hematologic(true);
    options->SetROS_HemLym(true);
    options->SetROS_Integumentary(true);
    options->SetROS_Lymphatic(true);
    options->SetROS_Musculoskeletal(true);
    options->SetROS_Neck(true);
    options->SetROS_Neurological(true);
    options->SetROS_NeuroPsy(true);
    options->SetROS_Nose(true);
    options->SetROS_Psychiatric(true);
    options->SetROS_Respiratory(true);
    options->SetROS_Throat(true);
    options->SetPE_Allergic(true);
    options->SetPE_Cardiovascular(true);
    options->SetPE_Chest(true);
    options->SetPE_Constitutional(true);
    options->SetPE_Ears(true);
    options->SetPE_EarsNoseThroatMouth(true);
    options->SetPE_Endocrine(true);
    options->SetPE_Eyes(true);
    options->SetPE_Gastrointestinal(true);
    options->SetPE_Genitourinary(true);
    options->SetPE_Head(true);
    options->SetPE_Hematologic(true);
    options->SetPE_HemLym(true);
    options->SetPE_Integumentary(true);
    options->SetPE_Lymphatic(true);
    options->SetPE_Musculoskeletal(true);
    options->SetPE_Neck(true);
    options->SetPE_Neurological(true);
    options->SetPE_NeuroPsy(true);
    options->SetPE_Nose(true);
    options->SetPE_Psychiatric(true);
    options->SetPE_Respiratory(true);
    options->SetPE_Throat(true);
    options->SetVS_BMIDesc_Visible(true);
    options->SetVS_BMI_Visible(true);
    options->SetVS_BSA_Visible(true);
    options->SetVS_Diastolic_Visible(true);
    options->SetVS_Height_Visible(true);
    options->SetVS_MAP_Visible(true);
    options->SetVS_Pulse_Visible(true);
    options->SetVS_Resp_Visible(true);
    options->SetVS_SPO2_Visible(true);
    options->SetVS_Systolic_Visible(true);
    options->SetVS_Temp_Visible(true);
    options->SetVS_VAL_Visible(true);
    options->SetVS_VAR_Visible(true);
    options->SetVS_Weight_Visible(true);
    options->SetPDFCreatorImportPDF(true);
    options->SetNotEncryptImages(true);
    return options;
}

// The inherited step runs first, so these second-tier defaults are set after whatever the base
// class sets.
void TOptions::AfterCreate() {
    Inherited::AfterCreate();
    SetNotesFontName("Arial");
    SetNotesFontSize(10);
    SetPickListTimeout(2000);
    SetFontColor(0);
    SetFontSize(7);
    SetFontName("Tahoma");
    SetIsBoldText(false);
    SetModeSendingToPatient(0);
    SetYostrelBoxVisible(true);
    SetYostrelPortraitIndication(true);
    SetPositionColVisible(true);
    SetTypeColVisible(true);
    SetToColVisible(true);
    SetStatusColVisible(true);
    SetSentTimeColVisible(true);
    SetReceivedTimeColVisible(true);
    SetFromColVisible(true);
    SetSizeColVisible(true);
    SetDontShowWizard(true);
    SetCompressedImage(true);
    SetAutoIndexNewDoc(true);
    SetPDFCreatorAskForFilename(true);
    SetRTFEditorConvertImagesToJPG(true);
    SetHarrowline_MsgToDisplay(200);
    SetNotDeleteDocAfterLogDelete(true);
    SetFlagnoteAudioActive(true);
    SetFlagnoteInterval(5);
    SetAskForPwdOnDelete(true);
    SetAskForPwdOnMerge(true);
    SetAskForPwdOnMove(true);
    SetAskForPwdOnEdit(true);
    SetAskUltraForDeleteDigSigDoc(true);
}

void TOptions::SetShowFlyOver(const bool& value) {
    // true gives a 1500 ms pause; false gives INT_MAX, a pause so long that hints never appear.
    ChangeValue(_ShowFlyOver, value, Attribute_ShowFlyOver);
    sys::SetApplicationHintPause(value ? kFlyOverHintPauseMs : kNoHintPauseMs);
}

bool TOptions::IsGroupDisabled(const std::string& groupId) const {
    // Both sides are upper-cased before a substring search, so "<abc>" is found in a list holding
    // "<7><ABC>".
    return UpperAscii(_DontShowGroupInHarrowline).find(UpperAscii(GroupEntry(groupId))) != std::string::npos;
}

void TOptions::DisableGroup(const std::string& groupId) {
    // Returning early keeps one entry per group; calling it twice with the same id still leaves a
    // single "<id>".
    if (IsGroupDisabled(groupId)) return;
    SetDontShowGroupInHarrowline(_DontShowGroupInHarrowline + GroupEntry(groupId));
}

void TOptions::EnableGroup(const std::string& groupId) {
    // The check ignores letter case, while the removal loop below matches letter case exactly.
    if (!IsGroupDisabled(groupId)) return;
    const std::string entry = GroupEntry(groupId);
    std::string list = _DontShowGroupInHarrowline;
    // The search resumes at the same position because erase shifts the rest of the string into it.
    // For example, "<5><5><7>" with entry "<5>" is cut at 0 twice, leaving "<7>".
    for (std::size_t at = list.find(entry); at != std::string::npos; at = list.find(entry, at))
        list.erase(at, entry.size());
    SetDontShowGroupInHarrowline(list);
}

void TOptions::GetAllGroups(std::vector<std::string>& ids, std::vector<std::string>& names, bool correspondentGroups,
                            bool restrict) {
    ids.clear();
    names.clear();
    // Always reads through the default connector.
    kp::Connector& connector = ConnectorOrDefault(nullptr);
    kp::RelationalConnector& relational = RelationalOf(connector);

    std::string first;
    // Correspondent groups: all of them, or only group type 0 when restrict adds its clause.
    if (correspondentGroups) {
        first = "select *   from basegroup bg  where bg.class = 'TCorrespondentGroup'";
        if (restrict) first += "\n and bg.grouptype in (0)";
    } else if (!restrict) {
        first = "select *   from basegroup bg  where bg.grouptype in (0, 2)    and bg.class = \"TBaseGroup\"";
    }
    // The guard runs the first query only when one was built, and never for document groups on an
    // office install.
    if (correspondentGroups || (!restrict && !IsOffice())) AddGroupRows(relational, first, ids, names);
    // Correspondent groups come alone; the messaging categories are not added to them.
    if (correspondentGroups) return;
    // Categories are appended after any document groups, so ids and names hold both kinds in that
    // order.
    AddGroupRows(relational, "select * from harrowlinecategory", ids, names);
}

}  // namespace kv
