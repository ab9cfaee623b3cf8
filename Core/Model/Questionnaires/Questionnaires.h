#pragma once
// Questionnaires: the questionnaire, its questions of several kinds, the choice tree of a
// pick-list question, display formats, input masks, question types, links between questions,
// kin types and kin relations between respondents, and the stored queries of full inquiries.
//
// A question owns its format; a questionnaire's questions go with it by one of its three
// dispose routes (FullDispose, FullSilentDispose, FullSilentSQLDispose), and a pick-list
// question takes its item tree with it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Core/Model/Foundation/BaseObject.h"

namespace kv {

class TCreator;
class TRespondent;
class TPickListItem;
class TQuestion;
class TQuestionFormat;
class TQuestionType;
class TQuestionnaire;
class TKinType;

// The value held in TQuestion::ModeLinks; stored only.
enum TModeQuestionLinks : std::int32_t {
    mqlNone,
    mqlSingle,
    mqlMultiple,
    mqlFirstName,
    mqlLastName,
    mqlMI,
    mqlSocialSecN,
    mqlSex,
    mqlEthnicity,
    mqlAdress,
    mqlCity,
    mqlState,
    mqlZIP,
    mqlHomePhone,
    mqlWorkPhone,
    mqlFaxPhone,
    mqlCellPhone,
    mqlEmail,
    mqlDateOfBirth,
    mqlNickName,
};

enum TDyPanQuestionType : std::int32_t { dptLine, dptList };

enum TPickItemKind : std::int32_t { piItem, piList, piFreeForm, piFollowUp, piListWOI, piStylus };

// ---- state the host programs set and the questions read ------------------------------------

using TQuestionHook = std::function<void(TQuestion&)>;
// Called from TQuestion::BeforeStore when the question's plain text has changed; empty by default.
TQuestionHook& OnQuestionNameChanged();
// Called at the end of a question's before-dispose; empty by default.
TQuestionHook& OnQuestionDisposing();
// 4 after the model's start-up; 3 turns the rich-text merge of QuestionCalc off.
int QuestionCalcMode();
void SetQuestionCalcMode(int mode);

// Part of the model's start-up and shutdown: the hooks empty, QuestionCalcMode 4, and the shared
// hidden rich-text editor of QuestionCalc (owned by the calling thread) made, or freed.
void InitializeQuestionnaires();
void FinalizeQuestionnaires();

// The lower-case plain text of a question text (RTF or plain text).
std::string QuestionPlainText(const std::string& name);

// ---- file errors -----------------------------------------------------------------------------

// A file that could not be opened for reading ("Cannot open file "<name>". <reason>").
class EFOpenError : public Error {
public:
    using Error::Error;
};
// A file that could not be created or written ("Cannot create file "<name>". <reason>").
class EFCreateError : public Error {
public:
    using Error::Error;
};

// ---- the questionnaire -----------------------------------------------------------------------

class TQuestionnaire : public TBaseMVObject {
    KV_PERSISTENT(TQuestionnaire, TBaseMVObject)
    KV_REFERENCE(Creator, TCreator)
    KV_BOOLEAN(DeIdentify)
    KV_DATETIME(FileDate)
    KV_STRING(Name)
    KV_REFERENCES(Questions, TQuestion)

public:
    using TProgressCallback = std::function<void(int count, const std::string& message)>;
    using TStepCallback = std::function<void(TQuestionnaire& questionnaire)>;

    int QuestionCount() const { return QuestionsCount(); }
    // Takes the question out of Questions; the index it had, or -1.
    int RemoveQuestion(TQuestion* question);

    // Disposes every question once (those that cannot be disposed now are passed over), calling
    // onProgress before and after each one and onStep after each one.
    void DeleteQuestions(const TProgressCallback& onProgress, const TStepCallback& onStep);
    // Removes the links whose first question is one of ours, the questions, and the questionnaire.
    void FullDispose(const TProgressCallback& onProgress = {}, const TStepCallback& onStep = {});
    void FullSilentDispose() override;
    // Removes the questions, their formats, the question links and the pick-list items by one SQL
    // script in the connector's transaction (not committed here), then disposes the
    // questionnaire. A failing statement raises the database error and disposes nothing.
    void FullSilentSQLDispose();
};

// ---- supporting records ----------------------------------------------------------------------

class TQuestionType : public TBaseMVObject {
    KV_PERSISTENT(TQuestionType, TBaseMVObject)
    KV_STRING(DisplayName)
    KV_GRAPHIC(Icon)
    KV_STRING(Name)
    KV_STRING(ShortName)
};

class TQuestionFormat : public TBaseMVObject {
    KV_PERSISTENT(TQuestionFormat, TBaseMVObject)
    KV_INTEGER(FontColor)
    KV_STRING(FontName)
    KV_INTEGER(FontSize)
    KV_BOOLEAN(IsBoldText)
};

class TQMask : public TBaseMVObject {
    KV_PERSISTENT(TQMask, TBaseMVObject)
    KV_MEMO(MaskValue)
    KV_STRING(Name)
};

class TQuestionLink : public TBaseMVObject {
    KV_PERSISTENT(TQuestionLink, TBaseMVObject)
    KV_REFERENCE(Question1, TQuestion, KV_INDEXED)
    KV_REFERENCE(Question2, TQuestion, KV_INDEXED)
};

class TKinType : public TBaseMVObject {
    KV_PERSISTENT(TKinType, TBaseMVObject)
    KV_BOOLEAN(isMultiple)
    KV_STRING(Name)
};

// A family relation of kind KinType between Respondent and Kin.
class TKinRelation : public TBaseMVObject {
    KV_PERSISTENT(TKinRelation, TBaseMVObject)
    KV_BOOLEAN(EmailSended)
    KV_REFERENCE(Kin, TRespondent, KV_INDEXED)
    KV_REFERENCE(KinType, TKinType)
    KV_REFERENCE_OWN_SETTER(Respondent, TRespondent, KV_INDEXED)

public:
    // A new respondent clears the e-mail-sent flag.
    virtual void SetRespondent(TRespondent* value);

protected:
    // The imaging sibling records the disposal for synchronisation.
    void AfterDispose() override;
};

class TKinDescription : public TBaseMVObject {
    KV_PERSISTENT(TKinDescription, TBaseMVObject)
    KV_DATETIME(DOB)
    KV_STRING(KinID)
    KV_REFERENCE(KinType, TKinType)
};

class TFullInquiryQueries : public TBaseMVObject {
    KV_PERSISTENT(TFullInquiryQueries, TBaseMVObject)
    KV_INTEGER(AType)
    KV_STRING(Name, KV_INDEXED)
    KV_MEMO(Query)
    KV_MEMO(SQLText)

public:
    struct TListItem {
        std::string Name;
        kp::Handle<TFullInquiryQueries> Object;  // the caller's hold
    };
    // Appends every stored query, ordered by name, to list; false when there is none.
    static bool GetQueriesList(std::vector<TListItem>& list, kp::Connector* connector = nullptr);
};

// ---- questions -------------------------------------------------------------------------------

class TQuestion : public TBaseMVObject {
    KV_PERSISTENT(TQuestion, TBaseMVObject)
    KV_MEMO(DefaultValue)
    KV_BOOLEAN(DisableENKO)
    KV_REFERENCE_OWN_SETTER(Format, TQuestionFormat)
    KV_STRING(GroupName)
    KV_INTEGER(ListPos)
    KV_INTEGER(ModeLinks)
    KV_MEMO(Name)
    KV_ATTRIBUTE_OWN_ACCESSORS(Memo, NameAsText)
    KV_REFERENCE(NextMergedQuestion, TQuestion)
    KV_ATTRIBUTE_OWN_ACCESSORS(Memo, QuestionCalc)
    KV_REFERENCE(Questionnaire, TQuestionnaire, KV_INDEXED)
    KV_REFERENCE(QuestionType, TQuestionType)
    KV_INTEGER(TypeSpecificFlag)
    KV_STRING(VIDSeparator)
    KV_BOOLEAN(VIDShowPos)
    KV_INTEGER(VisualPos)

public:
    // Disposes the format the question had (unless it is value itself), then refers to value.
    virtual void SetFormat(TQuestionFormat* value);
    // The lower-case plain text of Name, written into the attribute first when it is stale.
    virtual std::string GetNameAsText();
    virtual void SetNameAsText(const std::string& value);
    // Name followed by CalcAnswerPart, merged into one RTF document (see the .cpp); writing it
    // does nothing.
    virtual std::string GetQuestionCalc() const;
    virtual void SetQuestionCalc(const std::string&) {}

    // In memory only.
    virtual std::string GetProp() const { return {}; }
    const std::string& GetCalcAnswerPart() const { return calcAnswerPart_; }
    void SetCalcAnswerPart(const std::string& value) { calcAnswerPart_ = value; }

    // Source must be a question (InvalidTypeCast otherwise); the copy gets a format of its own.
    void Assign(const kp::Object& source) override;
    // False for "QuestionType" while the thread's SelectiveStoreMode is on.
    bool SelectiveStoreCondition(const std::string& attributeName) const override;

protected:
    void BeforeStore() override;
    void BeforeDispose() override;
    // The disposal steps that keep rows from being left behind: the format goes, and the
    // questionnaire's list lets go of the question.
    void DisposeFormatAndLeaveQuestionnaire();

private:
    std::string calcAnswerPart_;
};

class TFixedFormQuestion : public TQuestion {
    KV_PERSISTENT(TFixedFormQuestion, TQuestion)
    KV_MEMO(Mask)

public:
    std::string GetProp() const override { return GetMask(); }
    virtual void SetProp(const std::string& value) { SetMask(value); }
};

class TDateQuestion : public TFixedFormQuestion {
    KV_PERSISTENT(TDateQuestion, TFixedFormQuestion)

protected:
    void AfterCreate() override;
};

class TNumericQuestion : public TFixedFormQuestion {
    KV_PERSISTENT(TNumericQuestion, TFixedFormQuestion)

protected:
    void AfterCreate() override;
};

class TLogicQuestion : public TFixedFormQuestion {
    KV_PERSISTENT(TLogicQuestion, TFixedFormQuestion)
    KV_MEMO(FreeFormHint)
    KV_INTEGER(FreeFormKind)
    KV_BOOLEAN(RadioButtonMode)

public:
    // "Yes/No", "True/False" and "Checked/Unchecked" preset DefaultValue.
    void SetMask(const std::string& value) override;

protected:
    void AfterCreate() override;
};

class TFreeFormQuestion : public TQuestion {
    KV_PERSISTENT(TFreeFormQuestion, TQuestion)
};

class TExternalQuestion : public TQuestion {
    KV_PERSISTENT(TExternalQuestion, TQuestion)
};

class TAudioQuestion : public TQuestion {
    KV_PERSISTENT(TAudioQuestion, TQuestion)
};

// A caption (heading) of the form.
class TGroupCaption : public TQuestion {
    KV_PERSISTENT(TGroupCaption, TQuestion)
    KV_INTEGER(VisibleStrategy)

public:
    // Negative positions become 0.
    void SetVisualPos(const std::int32_t& value) override;

protected:
    void AfterCreate() override;
    void BeforeStore() override;
};

class TKinQuestion : public TQuestion {
    KV_PERSISTENT(TKinQuestion, TQuestion)
    KV_REFERENCE(KinType, TKinType)

protected:
    void AfterCreate() override;
};

class TDynamicPanelQuestion : public TQuestion {
    KV_PERSISTENT(TDynamicPanelQuestion, TQuestion)
    KV_BLOB(FormCache)
    KV_BOOLEAN(IsSyngle)
    KV_BOOLEAN(ManualTuning)
    KV_INTEGER(DyPanType)

public:
    // The whole file into FormCache; EFOpenError (FormCache unchanged) when it cannot be read.
    void LoadFormFromFile(const std::string& fileName);
    // FormCache into a new file (replacing one); EFCreateError when it cannot be written.
    void SaveFormToFile(const std::string& fileName) const;
};

class TPickListQuestion : public TQuestion {
    KV_PERSISTENT(TPickListQuestion, TQuestion)
    KV_INTEGER(BubblesLevelCount)
    KV_BOOLEAN(IsBubblesPickList)
    KV_BOOLEAN(IsRadioPickList)
    KV_BOOLEAN(IsUnumPickList)
    KV_INTEGER(PickListVersion)
    KV_REFERENCE(RootPickList, TPickListItem)
    KV_BLOB(TreeCache)
    KV_STRING(TreeCacheVersion)

public:
    // Makes and stores the root item of the tree unless there is one.
    void CreateRootItem();

protected:
    void BeforeStore() override;
    void BeforeDispose() override;
};

// One node of a pick-list tree.
class TPickListItem : public TBaseMVObject {
    KV_PERSISTENT(TPickListItem, TBaseMVObject)
    KV_STRING(CheckType)
    KV_BLOB(DyPanCache)
    KV_BOOLEAN(DyPanIsSyngle)
    KV_INTEGER(DyPanType)
    KV_MEMO(FreeFormHint)
    KV_BOOLEAN(IsAbcParent)
    KV_BOOLEAN(IsELFF)
    KV_BOOLEAN(IsSkayaSingle)
    KV_BOOLEAN(IsSkya)
    // A stored reference column that the model neither reads nor writes.
    KV_DETAIL_MEMBER(Reference, Kind, "TBaseMVObject")
    KV_INTEGER(KindIndex)
    KV_BOOLEAN(ManualTuning)
    KV_ATTRIBUTE_OWN_SETTER(Memo, Name)
    KV_REFERENCE(Parent, TPickListItem, KV_INDEXED)
    KV_REFERENCE(PIQuestion, TQuestion, KV_INDEXED)
    KV_INTEGER(Pos)
    KV_STRING(SortName, KV_SIZE(254))

public:
    // Also keeps SortName: the first 254 characters of the name.
    virtual void SetName(const std::string& value);
    // KindIndex as a kind; piStylus is never written.
    TPickItemKind GetKind() const { return static_cast<TPickItemKind>(GetKindIndex()); }
    void SetKind(TPickItemKind value);

protected:
    // Any edit of an item marks its question as changed.
    void AttributeChanged(const kp::AttributeMetadata& attribute) override;
};

}  // namespace kv
