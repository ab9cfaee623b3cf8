/*
 * Enciphers and deciphers answer text with the decoder key of a creator chosen from the model
 * switches and two process-wide atomics, and disposes responses together with their answers, their
 * assignment link and possibly their questionnaire. Every cipher step re-keys the one shared
 * Decoder() before use, so the key always comes from the call at hand. TAnswer keeps a one-entry
 * cache of its last deciphered text. FullDispose first queries the database through SelectIds to
 * count the questionnaire's responses and find the assignment link, then disposes in a fixed
 * order.
 */
#include "Core/Model/Answers/Answers.h"

#include <atomic>
#include <cmath>
#include <variant>
#include <vector>

#include "Core/Model/Foundation/Groups.h"
#include "Core/Model/People/People.h"
#include "Core/Model/Questionnaires/Questionnaires.h"
#include "Core/Utils/Cipher.h"
#include "Core/Utils/Descriptors.h"

namespace kv {

namespace {

// Both start empty and off, and ResetAnswerSettings returns them to that state;
// AnswerReadingCreator consults them only in the imaging program.
std::atomic<TCreator*> sharedCreator{nullptr};
std::atomic<bool> useSharedCreator{false};

const TCreator* AsCreator(const TBaseMVObject* creator) {
    // The creator slots accept TCreator objects only (SetCurrentCreator checks).
    return static_cast<const TCreator*>(creator);
}

// Every statement of FullDispose: one bound identifier, the rows' ID column, in the response's
// connector transaction.
std::vector<std::string> SelectIds(kp::Connector& connector, const std::string& sql,
                                   const std::vector<std::string>& values) {
    // values[i] binds to the i-th placeholder of sql, counting from 0; ids come back in fetch
    // order, and no rows give an empty vector.
    kp::RelationalConnector& relational = RelationalOf(connector);
    fb::Statement statement(relational.GetDatabase(), relational.ReadTransaction());
    statement.Prepare(sql);
    for (std::size_t i = 0; i < values.size(); ++i) statement.SetString(static_cast<int>(i), values[i]);
    statement.Execute();
    std::vector<std::string> ids;
    while (statement.Fetch()) ids.push_back(statement.GetString("ID"));
    return ids;
}

}  // namespace

// ---- unit state --------------------------------------------------------------------------------

TCreator* SharedCreator() { return sharedCreator.load(); }
void SetSharedCreator(TCreator* creator) { sharedCreator.store(creator); }
bool UseSharedCreator() { return useSharedCreator.load(); }
void SetUseSharedCreator(bool value) { useSharedCreator.store(value); }

void ResetAnswerSettings() {
    SetSharedCreator(nullptr);
    SetUseSharedCreator(false);
}

// Outside the imaging program CurrentCreator always reads. Inside it, ImagingCreator reads while
// the shared flag is off, and the shared creator reads while it is on. A missing creator for the
// active case gives null rather than falling back to the other one, so flag on with no shared
// creator returns null even when ImagingCreator is set.
const TCreator* AnswerReadingCreator() {
    const TModelSwitches& switches = ModelSwitches();
    if (!Quillon().GetIsCurrent()) return AsCreator(switches.CurrentCreator);
    const bool shared = UseSharedCreator();
    if (switches.ImagingCreator && !shared) return AsCreator(switches.ImagingCreator);
    if (TCreator* creator = SharedCreator(); creator && shared) return creator;
    return nullptr;
}

// Writing never uses the shared creator: in the imaging program only ImagingCreator enciphers,
// whatever UseSharedCreator says, and an empty slot yields null, which SetName turns into an
// error.
const TCreator* AnswerWritingCreator() {
    const TModelSwitches& switches = ModelSwitches();
    return AsCreator(Quillon().GetIsCurrent() ? switches.ImagingCreator : switches.CurrentCreator);
}

// ---- TAnswer -----------------------------------------------------------------------------------

std::string TAnswer::GetName() const {
    if (_InternalName.empty()) return {};
    // The cache is keyed on the stored text alone, so a hit skips both the reader lookup and the
    // decoder.
    if (_InternalName == cachedInternalName_) return cachedName_;
    const TCreator* reader = AnswerReadingCreator();
    if (!reader) return _InternalName;
    TRijndaelDecoder& decoder = Decoder();
    // Decoder() is shared, so it is keyed afresh here before every decipher.
    decoder.Initialize(reader->GetDecoderKey());
    std::string plain;
    try {
        plain = decoder.DecryptStr(_InternalName, TRijndaelKeySize::ks256);
    } catch (const std::exception&) {
        // Text enciphered with another user's key: that key is of no use, as if there were none.
        return _InternalName;
    }
    // Only a successful decipher fills the cache; the fallbacks above leave it untouched, so a
    // failed text is tried again on the next read.
    cachedInternalName_ = _InternalName;
    cachedName_ = std::move(plain);
    return cachedName_;
}

void TAnswer::SetName(const std::string& value) {
    const TCreator* writer = AnswerWritingCreator();
    // The writer is checked before the decoder is touched, so a missing user leaves InternalName
    // and the cache unchanged.
    if (!writer)
        throw Error(Quillon().GetIsCurrent()
                        ? "The answer cannot be written: no user of the imaging program is set (ImagingCreator)."
                        : "The answer cannot be written: no user of the running program is set (CurrentCreator).");
    TRijndaelDecoder& decoder = Decoder();
    decoder.Initialize(writer->GetDecoderKey());
    // New ciphertext changes InternalName, so the next GetName misses the cache and deciphers
    // afresh.
    SetInternalName(decoder.EncryptStr(value, TRijndaelKeySize::ks256));
}

std::string TAnswer::GetAnswerCalc() const {
    // Runs before the name is read so the question's merge sees this answer's part; it changes the
    // question although this method is const.
    if (TQuestion* question = GetQuestion()) {
        const bool handsPart = Metadata().inheritsFrom(TPickListAnswer::StaticMetadata()) ||
                               question->Metadata().inheritsFrom(TDynamicPanelQuestion::StaticMetadata());
        question->SetCalcAnswerPart(handsPart ? _QuestionPart : std::string());
    }
    return GetName();
}

void TAnswer::SetAnswerCalc(const std::string& value) { ChangeValue(_AnswerCalc, value, Attribute_AnswerCalc); }

bool TAnswer::SelectiveStoreCondition(const std::string&) const { return !ModelSwitches().SelectiveStoreMode; }

void TAnswer::AfterCreate() {
    Inherited::AfterCreate();
    SetVisible(true);
}

// ---- TPickListAnswer ---------------------------------------------------------------------------

std::string TPickListAnswer::GetTreeCache() const {
    return &Metadata() == &TPickListAnswer::StaticMetadata() ? _TreeCache : std::string();
}

void TPickListAnswer::SetTreeCache(const std::string& value) { ChangeValue(_TreeCache, value, Attribute_TreeCache); }

// ---- TRespondentAnswer -------------------------------------------------------------------------

void TRespondentAnswer::SetQuestionnaire(TQuestionnaire* value) {
    SetReferencedObject(Attribute_Questionnaire, UpcastFor(Attribute_Questionnaire, value));
    SetFileDate(value ? value->GetFileDate() : kp::DateTime{0});
}

std::string TRespondentAnswer::GetName() const {
    // The reference's identifier tells whether there is one without loading it.
    if (std::holds_alternative<std::monostate>(GetAttributeValue(Attribute_Questionnaire))) return {};
    // A stored name wins; the questionnaire is loaded only when _Name is empty.
    if (!_Name.empty()) return _Name;
    TQuestionnaire* questionnaire = GetQuestionnaire();
    return questionnaire ? questionnaire->GetName() : std::string();
}

std::int64_t TRespondentAnswer::Size() const {
    // Byte lengths of the stored texts, so InternalName counts its enciphered form: QuestionPart
    // "a", a 32-byte InternalName and no TaggedName add 33; null answers add nothing.
    std::int64_t size = 0;
    for (int i = 0; i < AnswerCount(); ++i) {
        const TAnswer* answer = GetAnswers(i);
        if (!answer) continue;
        size += static_cast<std::int64_t>(answer->GetQuestionPart().size() + answer->GetInternalName().size() +
                                          answer->GetTaggedName().size());
    }
    return size;
}

void TRespondentAnswer::SetLastUpdated(const kp::DateTime& value) {
    // Marks only on a real change, and before the base setter stores it, while GetLastUpdated
    // still returns the old time.
    if (value != GetLastUpdated()) MarkNeedIndex();
    Inherited::SetLastUpdated(value);
}

void TRespondentAnswer::DeleteAnswers(const TProgressCallback& onProgress, const TStepCallback& onStep) {
    const int count = AnswerCount();
    // The count is read once and announced first as the total; every later progress call passes 0
    // with a message.
    if (onProgress) onProgress(count, std::string());
    std::string message;
    for (int i = 0; i < count; ++i) {
        if (TAnswer* answer = GetAnswers(i)) {
            // Answers before index i are already disposed when this throws; nothing here restores
            // them.
            if (!answer->CanDispose())
                throw Error("Answer[" + std::to_string(i) + "] \"" + answer->Id() + "\" could not be disposed. ");
            answer->Dispose(kp::ConflictAction::Fail);
            message = "Deleting answer " + answer->Id();
        }
        // A null slot still reports progress and a step, repeating the last message (empty before
        // any disposal), so callers always see count steps.
        if (onProgress) onProgress(0, message);
        if (onStep) onStep(*this);
    }
}

bool TRespondentAnswer::FullDispose(bool disposeQuestionnaire, const TProgressCallback& onProgress,
                                    const TStepCallback& onStep) {
    kp::Connector& connector = GetConnector();
    const kp::ReferenceSlot& questionnaireSlot = ReferenceOf(Attribute_Questionnaire);
    // Without a questionnaire, lastResponse stays true and no count or link is looked up; only the
    // answers and the response go.
    const bool hasQuestionnaire = questionnaireSlot.IsAssigned();
    bool lastResponse = true;
    if (hasQuestionnaire) {
        const std::string questionnaireId = questionnaireSlot.Id();
        // Counted before this response is disposed, so a count of 1 means it is the
        // questionnaire's only response.
        lastResponse =
            SelectIds(connector, "select * from RespondentAnswer r where r.Questionnaireid = ?", {questionnaireId})
                .size() == 1;
        const kp::ReferenceSlot& respondentSlot = ReferenceOf(Attribute_Respondent);
        if (respondentSlot.IsAssigned()) {
            const std::vector<std::string> links =
                SelectIds(connector,
                          "select * from respondentquestionnare r where r.respondentid = ? and r.questionnaireid = ?",
                          {respondentSlot.Id(), questionnaireId});
            // Several links between the same pair are left for someone who can tell them apart.
            if (links.size() == 1) {
                if (kp::Handle<TRespondentQuestionnare> link = kp::Retrieve<TRespondentQuestionnare>(links[0], &connector))
                    link->Dispose(kp::ConflictAction::Ignore);
            }
        }
    }
    // Answers go before the questionnaire and the response; if DeleteAnswers throws, neither of
    // those is disposed.
    DeleteAnswers(onProgress, onStep);
    if (disposeQuestionnaire && lastResponse && hasQuestionnaire) {
        if (TQuestionnaire* questionnaire = GetQuestionnaire()) questionnaire->FullSilentSQLDispose();
    }
    // The response goes only when CanDispose allows it; the returned value does not tell whether
    // it went.
    if (CanDispose()) PermanentDispose();
    return lastResponse;
}

void TRespondentAnswer::FullSilentDispose() {
    // Never disposes the questionnaire, then runs the base class's silent disposal.
    FullDispose(false);
    Inherited::FullSilentDispose();
}

bool TRespondentAnswer::SelectiveStoreCondition(const std::string& attributeName) const {
    // In selective mode "Answers" is the only attribute stored.
    return !ModelSwitches().SelectiveStoreMode || attributeName == "Answers";
}

void TRespondentAnswer::AfterCreate() {
    Inherited::AfterCreate();
    SetVisible(true);
    // floor keeps only the whole-day part of the local time.
    SetTheDate(std::floor(LocalNow()));
}

void TRespondentAnswer::ReencryptAnswers(const TCreator& oldRespondent, TCreator* newRespondent) {
    TRijndaelDecoder& decoder = Decoder();
    for (int i = 0; i < AnswerCount(); ++i) {
        try {
            TAnswer* answer = GetAnswers(i);
            if (!answer || answer->GetInternalName().empty()) continue;
            // Re-keyed with the old key for each answer because the step below leaves the shared
            // decoder holding the new one.
            decoder.Initialize(oldRespondent.GetDecoderKey());
            const std::string plain = decoder.DecryptStr(answer->GetInternalName(), TRijndaelKeySize::ks256);
            // The cast and the new key are inside the try, so a std::exception from them also
            // leaves this answer as it was and the loop goes on.
            const TRespondent* respondent = CheckedCast<TRespondent>(newRespondent);
            decoder.Initialize(respondent->GetDecoderKey());
            answer->SetInternalName(decoder.EncryptStr(plain, TRijndaelKeySize::ks256));
        } catch (const std::exception&) {
            // One answer that cannot be carried over stays as it was; the others go on.
        }
    }
}

// ---- records beside the answers ----------------------------------------------------------------

void TDynamicAnswerCaches::AfterDispose() {
    Inherited::AfterDispose();
    // Runs after the base class's disposal work; other programs record nothing.
    if (Quillon().GetIsCurrent()) TDeletedObject::Add(*this);
}

}  // namespace kv
