/*
 * Implements the rules shared by every document kind and the process-wide settings they read: host
 * kind, index hook and progress reporter. Setters keep related fields in step: the signature
 * dates, the index flag and the note date. Enciphered attributes go through a per-attribute cache
 * and the shared Rijndael decoder, keyed by the respondent. A store first fills defaults in
 * BeforeStore with LastUpdated stamping suppressed, and AfterStore then consumes needIndex_
 * through the hook. Disposal purges old tombstones and the index row.
 */
#include "Core/Model/Documents/BaseDocument.h"

#include <atomic>
#include <mutex>

#include "Core/Model/Documents/DocumentKinds.h"
#include "Core/Model/History/HistoryManager.h"
#include "Core/Utils/Cipher.h"
#include "Core/Utils/Descriptors.h"
#include "Core/Utils/RunLog.h"

namespace kv {
namespace {

// Atomic so storing threads can read it without a lock; DefaultMainGroupId maps 1 to WDG5, 3 to
// NRMG0 and any other value, 0 included, to MG5.
std::atomic<int> modelHostKind{0};

// Guards the std::function, whose assignment and copy are not atomic.
std::mutex indexHookGuard;
TDocumentIndexHook indexHook;

// Returns a copy, so AfterStore runs the hook with the lock released and a hook that replaces
// itself cannot deadlock.
TDocumentIndexHook CurrentIndexHook() {
    std::lock_guard lock(indexHookGuard);
    return indexHook;
}

// Form answers whose main group is the "NRMG0" folder whoever wrote them.
bool IsNrmg0FormName(const std::string& name) {
    // Exact, case-sensitive comparison against each name in turn.
    static const char* const names[] = {
        "In Case of Emergency (ICE)", "~Personal Medical History~", "~Family History~", "~Social History~",
        "~Surgical History~", "~Hospitalization History~", "~Medication Review~", "~Immunization Record~",
        "~Review of Systems~", "~Chief Complaint~", "~Procedures History~", "~My Next Visit~", "~Allergies~",
        "~Reason for Encounter and Pertinent Details~", "~Core Information Confirmation~", "~Radiological History~"};
    for (const char* candidate : names)
        if (name == candidate) return true;
    return false;
}

// The forms folder of a form answer by its name; empty for names that keep their group.
const char* FormsGroupOf(const std::string& name) {
    // These two lists are disjoint. A name in neither list, such as "~My Next Visit~", returns
    // null and AssignFormsGroup keeps the current sub-group.
    static const char* const nrcg3[] = {"~Medication Review~", "~Allergies~", "~Review of Systems~",
                                        "~Reason for Encounter and Pertinent Details~", "~Chief Complaint~",
                                        "~Core Information Confirmation~"};
    static const char* const nrcg4[] = {"~Personal Medical History~", "~Family History~", "~Social History~",
                                        "~Surgical History~", "~Hospitalization History~", "~Procedures History~",
                                        "~Immunization Record~", "~Radiological History~"};
    for (const char* candidate : nrcg3)
        if (name == candidate) return kFormsGroupNRCG3;
    for (const char* candidate : nrcg4)
        if (name == candidate) return kFormsGroupNRCG4;
    return nullptr;
}

// Text is single-byte (Windows-1252), so characters are bytes.
std::string FirstCharacters(const std::string& value, std::size_t characters) {
    // Cuts only longer values: a 120-character name keeps its first 100 with kMaxNameLength.
    return value.size() <= characters ? value : value.substr(0, characters);
}

}  // namespace

int ModelHostKind() { return modelHostKind.load(); }

void SetModelHostKind(int kind) { modelHostKind.store(kind); }

// Passing nullptr unassigns the hook, as ResetDocumentSettings does.
void SetOnDocumentIndexNeeded(TDocumentIndexHook hook) {
    std::lock_guard lock(indexHookGuard);
    indexHook = std::move(hook);
}

bool HasOnDocumentIndexNeeded() {
    std::lock_guard lock(indexHookGuard);
    return static_cast<bool>(indexHook);
}

void ResetDocumentSettings() {
    SetModelHostKind(0);
    SetOnDocumentIndexNeeded(nullptr);
}

bool RunningInImagingSibling() {
    TQuillon quillon;
    return quillon.GetIsCurrent();
}

namespace {
// Never deleted here; the installer keeps the reporter alive while it is installed.
std::atomic<TCryptProgressReporter*> cryptProgressReporter{nullptr};
}  // namespace

void SetCryptProgressReporter(TCryptProgressReporter* reporter) { cryptProgressReporter = reporter; }

TCryptProgressReporter* CryptProgressReporter() { return cryptProgressReporter; }

TCryptProgressScope::TCryptProgressScope(const kp::Object& document, const char* caption, const std::string& name,
                                         std::size_t size)
    : reporter_(CryptProgressReporter()) {
    // Off the default connector the pointer is cleared, so the destructor calls Stop only after a
    // matching Start.
    if (!reporter_ || !document.HasConnector() || !document.GetConnector().IsDefault()) {
        reporter_ = nullptr;
        return;
    }
    reporter_->Start(caption, name, static_cast<std::int64_t>(size));
}

TCryptProgressScope::~TCryptProgressScope() {
    if (reporter_) reporter_->Stop();
}

// ---- construction and plain rules ------------------------------------------------------------

void TBaseDocument::InitializeNew(TAuthor* author) {
    // DateCreated is set first so that BaseDocTheDate copies the same instant.
    SetAuthor(author);
    SetDateCreated(LocalNow());
    SetBaseDocTheDate(GetDateCreated());
    needIndex_ = true;
    isNew_ = true;
}

TBaseDocument::~TBaseDocument() = default;

bool TBaseDocument::IsFormAnswer() const { return Metadata().inheritsFrom("TRespondentAnswer"); }

void TBaseDocument::SetForSigBy(const std::string& value) {
    ChangeValue(_ForSigBy, value, Attribute_ForSigBy);
    ChangeValue(_ForSigByDate, LocalNow(), Attribute_ForSigByDate);
    // kp::DateTime{0} is the empty date, the same value BeforeStore treats as unset.
    ChangeValue(_Signed, kp::DateTime{0}, Attribute_Signed);
    ChangeValue(_ReviewDate, kp::DateTime{0}, Attribute_ReviewDate);
}

void TBaseDocument::SetForSigBy2(const std::string& value) {
    ChangeValue(_ForSigBy2, value, Attribute_ForSigBy2);
    ChangeValue(_ForSigByDate2, LocalNow(), Attribute_ForSigByDate2);
    ChangeValue(_Signed, kp::DateTime{0}, Attribute_Signed);
}

void TBaseDocument::SetSigned(const kp::DateTime& value) {
    ChangeValue(_Signed, value, Attribute_Signed);
    ChangeValue(_ReviewDate, kp::DateTime{0}, Attribute_ReviewDate);
    ChangeValue(_ForSigBy, std::string(), Attribute_ForSigBy);
    ChangeValue(_ForSigByDate, kp::DateTime{0}, Attribute_ForSigByDate);
}

void TBaseDocument::SetReviewDate(const kp::DateTime& value) {
    ChangeValue(_ReviewDate, value, Attribute_ReviewDate);
    ChangeValue(_Signed, kp::DateTime{0}, Attribute_Signed);
    ChangeValue(_ForSigBy, std::string(), Attribute_ForSigBy);
    ChangeValue(_ForSigByDate, kp::DateTime{0}, Attribute_ForSigByDate);
}

void TBaseDocument::SetGroup(TBaseGroup* value) {
    // Compares metadata identity, so only a plain TBaseGroup is rejected; descendants pass, and
    // null clears the reference.
    if (value && &value->Metadata() == &TBaseGroup::StaticMetadata()) return;
    SetReferencedObject(Attribute_Group, UpcastFor(Attribute_Group, value));
}

void TBaseDocument::SetName(const std::string& value) {
    const std::string cut = FirstCharacters(value, kMaxNameLength);
    // Compares the cut value, so setting another string with the same first 100 characters does
    // not mark the document for indexing.
    if (cut != _Name) needIndex_ = true;
    ChangeValue(_Name, cut, Attribute_Name);
}

void TBaseDocument::SetNotesForDoc(const std::string& value) {
    // The note date moves only on a real change, so storing the same note again keeps its old
    // date.
    if (value != _NotesForDoc) {
        needIndex_ = true;
        SetNotesForDocDate(value.empty() ? kp::DateTime{0} : LocalNow());
    }
    ChangeValue(_NotesForDoc, value, Attribute_NotesForDoc);
}

void TBaseDocument::SetParams(const std::string& value) {
    ChangeValue(_Params, value, Attribute_Params);
    // The parser gets the block only after the attribute holds it; without a parser only the
    // attribute changes.
    if (paramsManager_) paramsManager_->SetParams(value);
}

// ---- enciphered content --------------------------------------------------------------------

std::string TBaseDocument::KeyOf(const TCreator* respondent) {
    // Throws rather than returning an empty key, so content is never enciphered without a
    // respondent.
    if (!respondent) throw Error("The document has no respondent: its content is enciphered with the respondent's key.");
    return respondent->GetDecoderKey();
}

std::string TBaseDocument::RespondentKey() const { return KeyOf(GetRespondent()); }

std::string TBaseDocument::ReadEnciphered(const std::string& stored, TContentCache& cache) const {
    // The cache is keyed by the stored ciphertext, so repeated reads of unchanged content skip
    // deciphering. A fresh cache, both strings empty, already answers an empty stored value.
    if (stored != cache.stored) {
        // The progress scope spans the key lookup and the decryption, and stops when the block
        // exits.
        TCryptProgressScope progress(*this, "Decrypting...", GetName(), stored.size());
        const std::string key = RespondentKey();
        TRijndaelDecoder& decoder = Decoder();
        decoder.Initialize(key);
        std::string plain = stored.empty() ? std::string() : decoder.DecryptString(stored);
        // The cache is updated only after a successful decryption; a throw leaves the previous
        // pair.
        cache.stored = stored;
        cache.plain = std::move(plain);
    }
    return cache.plain;
}

void TBaseDocument::WriteEnciphered(std::string& member, const kp::AttributeMetadata& attribute,
                                    const std::string& plain, TContentCache& cache, bool marksIndex) {
    TCryptProgressScope progress(*this, "Encrypting...", GetName(), plain.size());
    TRijndaelDecoder& decoder = Decoder();
    decoder.Initialize(RespondentKey());
    std::string stored = decoder.EncryptString(plain);
    // Marks for indexing only when the new ciphertext differs from the member's current value.
    if (marksIndex && stored != member) needIndex_ = true;
    ChangeValue(member, stored, attribute);
    // The cache is refreshed so that the next ReadEnciphered of this value returns plain without
    // deciphering.
    cache.stored = std::move(stored);
    cache.plain = plain;
}

std::string TBaseDocument::DecipherInPlace(std::string& member, const kp::AttributeMetadata& attribute,
                                           const TCreator& oldRespondent) {
    TRijndaelDecoder& decoder = Decoder();
    decoder.Initialize(KeyOf(&oldRespondent));
    // The caller is expected to write the returned text again under the new key through
    // WriteEnciphered.
    std::string plain = decoder.DecryptString(member);
    ChangeValue(member, plain, attribute);
    return plain;
}

// Reports that there was nothing to re-encipher, which lets form answers fall through to
// ReencryptAnswers.
bool TBaseDocument::ReencryptContent(const TCreator&, TCreator*) { return false; }

void TBaseDocument::ReencryptAnswers(const TCreator&, TCreator*) {}

void TBaseDocument::SetRespondent(TCreator* value) {
    TCreator* current = GetRespondent();
    // Setting the first respondent, clearing it or setting the same one needs no re-encipherment.
    if (!current || !value || current == value) {
        SetRespondentReference(value);
        return;
    }
    // The old respondent may go with the reference; its key is needed until the content is
    // enciphered again.
    kp::Handle<TCreator> oldRespondent(current);
    // Changes are re-enabled on every path. On a throw the exception propagates and the final
    // SetRespondentReference is skipped.
    DisableChanges();
    try {
        // Answers are re-enciphered only when ReencryptContent did nothing and the document is a
        // form answer.
        if (!ReencryptContent(*oldRespondent, value) && IsFormAnswer()) ReencryptAnswers(*oldRespondent, value);
    } catch (...) {
        EnableChanges();
        throw;
    }
    EnableChanges();
    SetRespondentReference(value);
}

// ---- storing -------------------------------------------------------------------------------

void TBaseDocument::LogLine(const char* what) const {
    Logger().WriteToLog(std::string("TBaseDocument.") + what + ", ID = \"" + Id() + "\", Name = \"" + GetName() + "\" ");
}

std::string TBaseDocument::DefaultMainGroupId() {
    TAuthor* author = GetAuthor();
    // The check is exact metadata identity, so an author of a TCreator descendant does not count
    // as the creator.
    const bool authorIsCreator = author && &author->Metadata() == &TCreator::StaticMetadata();
    const std::string name = GetName();
    // Examples: a form answer "~Allergies~" gives NRMG0, and a form answer "Demo" by a non-creator
    // gives WDG5. "BrenhollowID" skips this block and follows the non-form rules.
    if (IsFormAnswer() && name != "BrenhollowID") {
        if (IsNrmg0FormName(name)) return kMainGroupNRMG0;
        if (authorIsCreator) return kMainGroupNRMG0;
        if (name == "Demo") return kMainGroupWDG5;
        return kMainGroupMG0;
    }
    if (authorIsCreator) return kMainGroupNRMG0;
    switch (ModelHostKind()) {
        case 1: return kMainGroupWDG5;
        case 3: return kMainGroupNRMG0;
        default: return kMainGroupMG5;
    }
}

void TBaseDocument::AssignFormsGroup() {
    const char* groupId = FormsGroupOf(GetName());
    if (!groupId) return;
    // If the group is not found on this connector, SetGroup receives null and clears the
    // sub-group.
    kp::Handle<TFormsGroup> group = kp::Retrieve<TFormsGroup>(groupId, &GetConnector());
    SetGroup(group.get());
}

void TBaseDocument::BeforeStore() {
    LogLine("BeforeStore - > start");
    const bool imaging = RunningInImagingSibling();
    kp::Connector& connector = GetConnector();
    // History is recorded only in the imaging sibling on the default relational connector: a new
    // document is created, a changed one edited, an unchanged one skipped.
    if (imaging && connector.IsDefault() && connector.IsRelational()) {
        if (!IsPersistent())
            HistoryManager().CreateDocument(this);
        else if (IsChanged())
            HistoryManager().EditDocument(this);
    }
    {
        TModelSwitches& switches = ModelSwitches();
        // The previous value is saved and restored on both paths, so an enclosing suppression
        // survives; the defaults below never stamp LastUpdated.
        const bool savedSuppress = switches.SuppressLastUpdatedStamp;
        switches.SuppressLastUpdatedStamp = true;
        try {
            if (!ReferenceOf(Attribute_MainGroup).IsAssigned()) {
                kp::Handle<TBaseGroup> group = kp::Retrieve<TBaseGroup>(DefaultMainGroupId(), &connector);
                // A main group that is not found leaves the reference unassigned.
                if (group) SetMainGroup(group.get());
            }
            // DateCreated is filled from LastUpdated before BaseDocTheDate copies it.
            if (GetDateCreated() == 0) SetDateCreated(GetLastUpdated());
            if (GetBaseDocTheDate() == 0) SetBaseDocTheDate(GetDateCreated());
            if (IsFormAnswer()) AssignFormsGroup();
            // The size is refreshed except when the imaging sibling stores on a non-default
            // connector.
            if (!(imaging && !connector.IsDefault())) SetFullSize(std::to_string(Size()));
        } catch (...) {
            ModelSwitches().SuppressLastUpdatedStamp = savedSuppress;
            throw;
        }
        ModelSwitches().SuppressLastUpdatedStamp = savedSuppress;
    }
    // The inherited store runs after every default above is in place.
    Inherited::BeforeStore();
    LogLine("BeforeStore - > end");
}

void TBaseDocument::AfterStore() {
    Inherited::AfterStore();
    LogLine("AfterStore - > start");
    // The flag is cleared only after the hook returns; if the hook throws, it stays set and the
    // next store tries again.
    if (needIndex_) {
        kp::Connector& connector = GetConnector();
        // A new document has no old index row; only relational connectors keep one.
        if (!isNew_ && connector.IsRelational()) DeleteFromIndexed(Id(), &connector);
        if (connector.IsDefault()) {
            // The hook runs only on the default connector, but the flag is cleared on every
            // connector.
            if (TDocumentIndexHook hook = CurrentIndexHook()) hook(*this);
        }
        needIndex_ = false;
        Logger().WriteToLog("TBaseDocument.AfterStore -> FNeedIndex = True");
    } else {
        Logger().WriteToLog("TBaseDocument.AfterStore -> FNeedIndex = False");
    }
    LogLine("AfterStore - > End");
}

// ---- disposing -----------------------------------------------------------------------------

void TBaseDocument::AfterDispose() {
    kp::Connector& connector = GetConnector();
    {
        // Each dispose also purges, on this connector, tombstones whose LastUpdated is at or
        // before the cutoff.
        kp::Query query("select * from TDeletedObject where LastUpdated <= :DTIME", &connector);
        query.SetParam("DTIME", LocalNow() - 365);
        // Other desks purge the same tombstones: one already gone, or being removed by another
        // desk right now, is not this dispose's failure.
        for (kp::Handle<kp::Object>& tombstone : query.Open()) {
            // Any error other than a conflict propagates, ending the purge before the index row
            // and the inherited dispose.
            try {
                tombstone->Dispose(kp::ConflictAction::Ignore);
            } catch (const kp::ConflictError&) {
            }
        }
    }
    // The index row lives in the relational database only.
    if (connector.IsRelational()) DeleteFromIndexed(Id(), &connector);
    Inherited::AfterDispose();
}

void TBaseDocument::PermanentDispose() {
    // Commit is reached only when both steps succeed; a throw leaves the group uncommitted.
    TRuleGroup group(GetConnector());
    DeleteAllCorrLink();
    Inherited::PermanentDispose();
    group.Commit();
}

void TBaseDocument::DeleteAllCorrLink() {
    const kp::ReferenceSlot& respondent = ReferenceOf(Attribute_Respondent);
    // Without an assigned respondent there are no links to delete.
    if (!respondent.IsAssigned()) return;
    DeleteAllDocCorrLink(Id(), respondent.Id(), &GetConnector());
}

void TBaseDocument::DeleteAllDocCorrLink(const std::string& documentID, const std::string& respondentID,
                                         kp::Connector* connector) {
    // The IDs are bound as named text parameters rather than spliced into the statement.
    RunDirectScript(ConnectorOrDefault(connector),
                    "delete from documentcorrespondentlink where documentid = :DocumentID and respondentid = :RespondentID",
                    {fb::ScriptParam::Text("DocumentID", documentID), fb::ScriptParam::Text("RespondentID", respondentID)});
}

void TBaseDocument::DeleteFromIndexed(const std::string& id, kp::Connector* connector) {
    RunDirectScript(ConnectorOrDefault(connector), "delete from INDEXED_DOCUMENTS where ID = :ID",
                    {fb::ScriptParam::Text("ID", id)});
}

}  // namespace kv
