#pragma once
// Answers: a respondent's response to a questionnaire (TRespondentAnswer, a document of the
// respondent's record), the answers it holds, caches of answers given through dynamic panels,
// the link that assigns a questionnaire to a respondent, and three small records (default
// questionnaires, answer visibility per user, flat answer records).
//
// The text of an answer is stored enciphered with the decoder key of the user of the suite who
// works with it: CurrentCreator in most programs, ImagingCreator (or the shared creator) in the
// imaging sibling. Without a key for reading, the stored text is returned as it is.
#include <cstdint>
#include <functional>
#include <string>

#include "Core/Model/Documents/BaseDocument.h"
#include "Core/Model/Foundation/BaseObject.h"

namespace kv {

class TCreator;
class TKinDescription;
class TPickListItem;
class TQuestion;
class TQuestionnaire;
class TRespondent;
class TRespondentAnswer;

// ---- state the host programs set and the answers read -----------------------------------------

// One creator for all threads that the imaging sibling reads answers with while UseSharedCreator
// is on. Set by the host before answers are read; never held or freed by the model.
TCreator* SharedCreator();
void SetSharedCreator(TCreator* creator);
bool UseSharedCreator();
void SetUseSharedCreator(bool value);

// Part of the model's start-up and shutdown: no shared creator, the flag off.
void ResetAnswerSettings();

// The user whose key deciphers answers in the running program (none when there is no usable
// one), and the user whose key enciphers them.
const TCreator* AnswerReadingCreator();
const TCreator* AnswerWritingCreator();

// ---- answers ----------------------------------------------------------------------------------

// One answer to one question.
class TAnswer : public TBaseMVObject {
    KV_PERSISTENT(TAnswer, TBaseMVObject)
    KV_ATTRIBUTE_OWN_ACCESSORS(Memo, AnswerCalc)
    KV_MEMO(InternalName)
    KV_BOOLEAN(IsDefault)
    KV_BOOLEAN(IsSkipped)
    KV_REFERENCE(Question, TQuestion)
    KV_MEMO(QuestionPart)
    KV_REFERENCE(RespondentAnswer, TRespondentAnswer, KV_INDEXED)
    KV_MEMO(TaggedName)
    KV_INTEGER(TypeAnswer)
    KV_BOOLEAN(Used)
    KV_BOOLEAN(Visible)

public:
    // The plain text, deciphered with the reading user's key; the stored text as it is when there
    // is no such user or the text does not decipher with that user's key. The last deciphered pair is kept, so reading again costs nothing until
    // InternalName changes.
    virtual std::string GetName() const;
    // Enciphers value with the writing user's key into InternalName. Without that user it raises
    // an error and leaves InternalName as it was.
    virtual void SetName(const std::string& value);

    // Hands QuestionPart to the question's merge (pick-list answers and answers to dynamic-panel
    // questions; any other answer clears it) and returns Name, not the stored AnswerCalc.
    virtual std::string GetAnswerCalc() const;
    virtual void SetAnswerCalc(const std::string& value);

    // In the selective mode an answer stores nothing.
    bool SelectiveStoreCondition(const std::string& attributeName) const override;

protected:
    void AfterCreate() override;

private:
    // The one-entry decipher cache: the last enciphered text deciphered and its plain text.
    mutable std::string cachedInternalName_;
    mutable std::string cachedName_;
};

// The answer to a pick-list question.
class TPickListAnswer : public TAnswer {
    KV_PERSISTENT(TPickListAnswer, TAnswer)
    KV_BLOB(BubblesListCache)
    KV_MEMO(DefaultFreeFormAnswers)
    KV_ATTRIBUTE_OWN_ACCESSORS(Blob, TreeCache)

public:
    // The stored bytes on an object of exactly this class; empty for a derived class.
    virtual std::string GetTreeCache() const;
    virtual void SetTreeCache(const std::string& value);
};

// ---- the response -----------------------------------------------------------------------------

// One response of a respondent (the document's Respondent) to a questionnaire.
class TRespondentAnswer : public TBaseDocument {
    KV_PERSISTENT(TRespondentAnswer, TBaseDocument)
    KV_REFERENCES(Answers, TAnswer)
    KV_BOOLEAN(DeIdentify)
    KV_DATETIME(FileDate)
    KV_DATETIME(QuillonLastImported)
    KV_BOOLEAN(IsAnswered)
    KV_REFERENCE(KinDescription, TKinDescription)
    KV_REFERENCE_OWN_SETTER(Questionnaire, TQuestionnaire, KV_INDEXED)
    KV_DATETIME(QuestionnaireLastUpdated)
    KV_DATETIME(TheDate)
    KV_DATETIME(Version)
    KV_BOOLEAN(Visible)

public:
    using TProgressCallback = std::function<void(int count, const std::string& message)>;
    using TStepCallback = std::function<void(TRespondentAnswer& response)>;

    int AnswerCount() const { return AnswersCount(); }

    // Also copies the questionnaire's FileDate (0 without a questionnaire).
    virtual void SetQuestionnaire(TQuestionnaire* value);

    // Empty without a questionnaire; else the stored name, or the questionnaire's when empty.
    std::string GetName() const override;
    // The characters of QuestionPart, InternalName and TaggedName of every answer.
    std::int64_t Size() const override;
    // A new time marks the response for indexing.
    void SetLastUpdated(const kp::DateTime& value) override;

    // Disposes every answer (conflicts failing); stops with an error at the first one that
    // cannot be disposed. The answers stay in Answers, so indices stay valid.
    void DeleteAnswers(const TProgressCallback& onProgress = {}, const TStepCallback& onStep = {});
    // Drops the assignment link, disposes the answers, optionally the questionnaire when this was
    // its last response, and the response itself (with a tombstone). True when this was the
    // questionnaire's only response or there is no questionnaire.
    bool FullDispose(bool disposeQuestionnaire, const TProgressCallback& onProgress = {},
                     const TStepCallback& onStep = {});
    void FullSilentDispose() override;

    // In the selective mode a response stores only its list of answers.
    bool SelectiveStoreCondition(const std::string& attributeName) const override;

protected:
    void AfterCreate() override;
    // Each answer's text deciphered with the old respondent's key and enciphered with the new
    // one's; an answer that fails stays as it was.
    void ReencryptAnswers(const TCreator& oldRespondent, TCreator* newRespondent) override;
};

// ---- records beside the answers ---------------------------------------------------------------

// Assigns a questionnaire to a respondent.
class TRespondentQuestionnare : public TBaseMVObject {
    KV_PERSISTENT(TRespondentQuestionnare, TBaseMVObject)
    KV_REFERENCE(Questionnaire, TQuestionnaire, KV_INDEXED)
    KV_REFERENCE(Respondent, TRespondent, KV_INDEXED)
};

// A cache entry of an answer given through a dynamic panel.
class TDynamicAnswerCaches : public TBaseMVObject {
    KV_PERSISTENT(TDynamicAnswerCaches, TBaseMVObject)
    KV_REFERENCE(Answer, TAnswer, KV_INDEXED)
    KV_BLOB(Cache)
    KV_MEMO(Name)
    KV_REFERENCE(PickListItem, TPickListItem)
    KV_MEMO(QuestionPart)
    KV_MEMO(TaggedName)
    KV_INTEGER(VisualPos)

protected:
    // The imaging sibling records the disposal for synchronisation.
    void AfterDispose() override;
};

class TDefaultQuestionnaire : public TBaseMVObject {
    KV_PERSISTENT(TDefaultQuestionnaire, TBaseMVObject)
    KV_BOOLEAN(Checked)
    KV_STRING(Name)
    KV_INTEGER(SortOrder)
};

// Identifiers held as text, not references.
class TAnswerVisibility : public TBaseMVObject {
    KV_PERSISTENT(TAnswerVisibility, TBaseMVObject)
    KV_STRING(CreatorID)
    KV_STRING(QuestionID)
    KV_STRING(QuestionnaireID)
};

// A flat answer record naming its question by identifier.
class TAnketaAnswer : public TBaseMVObject {
    KV_PERSISTENT(TAnketaAnswer, TBaseMVObject)
    KV_INTEGER(AnketaType)
    KV_INTEGER(AnswerType)
    KV_BOOLEAN(Checked)
    KV_MEMO(FreeForm)
    KV_STRING(QuestionID)
    KV_REFERENCE(Respondent, TCreator, KV_INDEXED)
};

}  // namespace kv
