#pragma once
// The base of every document of a patient record: author, respondent (the patient), main group
// and sub-group, dates, the signature workflow, flags, free fields and the content size. It owns
// the rules every kind relies on: the default main group chosen at store time, content
// enciphered with the respondent's key (and enciphered again when the respondent changes), the
// index bookkeeping that tells the host when searchable content changed, and the clean-up when
// a document is disposed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/Foundation/Groups.h"
#include "Core/Model/Documents/ProgressReporter.h"
#include "Core/Model/People/People.h"
#include "Core/Utils/ParamsManager.h"

namespace kv {

class TBaseDocument;

// The kind of host program (0 at start-up); picks the default main group of new documents.
int ModelHostKind();
void SetModelHostKind(int kind);

// Called after a store of a document whose searchable content changed, on the storing thread;
// unassigned by default.
using TDocumentIndexHook = std::function<void(TBaseDocument&)>;
void SetOnDocumentIndexNeeded(TDocumentIndexHook hook);
bool HasOnDocumentIndexNeeded();

// The start-up values of the settings above.
void ResetDocumentSettings();

// Fixed records of the suite's database that the model only retrieves.
inline constexpr const char* kMainGroupMG0 = "MG0";
inline constexpr const char* kMainGroupMG5 = "MG5";
inline constexpr const char* kMainGroupWDG5 = "WDG5";
inline constexpr const char* kMainGroupNRMG0 = "NRMG0";
inline constexpr const char* kFormsGroupNRCG3 = "NRCG3";
inline constexpr const char* kFormsGroupNRCG4 = "NRCG4";

class TBaseDocument : public TBaseMVObject {
    KV_PERSISTENT(TBaseDocument, TBaseMVObject)
    KV_REFERENCE(Author, TAuthor)
    KV_DATETIME(BaseDocTheDate)
    KV_DATETIME(Checked)
    KV_DATETIME(DateCreated)
    KV_DATETIME(DeleteDate)
    KV_MEMO(DocumentFlow)
    KV_STRING(Field1)
    KV_STRING(Field2)
    KV_STRING(Field3)
    KV_STRING(Field4)
    KV_STRING(Field5)
    KV_STRING(Field6)
    KV_ATTRIBUTE_OWN_SETTER(String, ForSigBy)
    KV_ATTRIBUTE_OWN_SETTER(String, ForSigBy2)
    KV_ATTRIBUTE_OWN_ACCESSORS(DateTime, ForSigByDate)
    KV_ATTRIBUTE_OWN_ACCESSORS(DateTime, ForSigByDate2)
    KV_ATTRIBUTE_OWN_ACCESSORS(String, FullSize, KV_SIZE(20))
    KV_REFERENCE_OWN_SETTER(Group, TBaseGroup, KV_INDEXED)
    KV_BOOLEAN(IsDeleted)
    KV_BOOLEAN(IsInvisible)
    KV_BOOLEAN(IsNotEncrypted)
    KV_BOOLEAN(IsNotRead)
    KV_BOOLEAN(IsNotReadPin)
    KV_REFERENCE(MainGroup, TBaseGroup, KV_INDEXED)
    KV_ATTRIBUTE_OWN_SETTER(String, Name, KV_SIZE(100))
    KV_BOOLEAN(NeedAutoSend)
    KV_BOOLEAN(NeedPersonalAccess)
    KV_BOOLEAN(NoSig)
    KV_ATTRIBUTE_OWN_SETTER(Memo, NotesForDoc)
    KV_DATETIME(NotesForDocDate)
    KV_ATTRIBUTE_OWN_SETTER(Memo, Params)
    KV_MEMO(PersonalAccessList)
    KV_REFERENCE_OWN_SETTER(Respondent, TCreator, KV_INDEXED)
    KV_ATTRIBUTE_OWN_SETTER(DateTime, ReviewDate)
    KV_BLOB(Signature)
    KV_ATTRIBUTE_OWN_SETTER(DateTime, Signed)
    KV_INTEGER(VisualPos)
    KV_BOOLEAN(WaitingForSend)
    KV_MEMO(WaitingForSendTo)

public:
    static constexpr std::size_t kMaxNameLength = 100;

    // A new document of class T by author on connector (the author's connector when none is
    // given): created now, dated now, marked new and for indexing. Without an author it fails
    // the assertion "You must assign author!".
    template <class T = TBaseDocument>
    static kp::Handle<T> Create(TAuthor* author, kp::Connector* connector = nullptr) {
        if (!author) throw EAssertionFailed("You must assign author!");
        kp::Handle<T> document = kp::Create<T>(ConnectorFor(author, connector));
        document->InitializeNew(author);
        return document;
    }

    ~TBaseDocument() override;

    // Signature workflow: setting signed, reviewed or waiting for the first signer clears the
    // other two; the second signer clears only Signed.
    void SetForSigBy(const std::string& value);
    void SetForSigBy2(const std::string& value);
    kp::DateTime GetForSigByDate() const { return _ForSigByDate; }
    kp::DateTime GetForSigByDate2() const { return _ForSigByDate2; }
    void SetSigned(const kp::DateTime& value);
    void SetReviewDate(const kp::DateTime& value);

    // Decimal text of the content size; "0" while empty. Changing it never stamps LastUpdated.
    std::string GetFullSize() const { return _FullSize.empty() ? std::string("0") : _FullSize; }
    void SetFullSize(const std::string& value) { ChangeValue(_FullSize, value, Attribute_FullSize); }

    // The sub-group; a plain TBaseGroup (not a descendant) is ignored.
    void SetGroup(TBaseGroup* value);
    // The first 100 characters; marks the document for indexing when they change.
    void SetName(const std::string& value);
    // Marks for indexing and dates the note (0 when emptied) when it changes.
    void SetNotesForDoc(const std::string& value);
    // Also hands the block to the attached parameter parser.
    void SetParams(const std::string& value);
    // A change from one respondent to another enciphers the content again with the new key.
    void SetRespondent(TCreator* value);

    // The size of the content in bytes; 0 here, each kind gives its own.
    virtual std::int64_t Size() const { return 0; }

    // Removes the correspondent links, then leaves a tombstone and disposes; all or nothing.
    void PermanentDispose() override;
    // Deletes the document's correspondent links for its respondent (nothing without one).
    void DeleteAllCorrLink();
    // Direct statements on the relational connector (the default one when none is given): each
    // runs in the connector's transaction, then commits every level (TRuleTransaction).
    static void DeleteAllDocCorrLink(const std::string& documentID, const std::string& respondentID,
                                     kp::Connector* connector = nullptr);
    static void DeleteFromIndexed(const std::string& id, kp::Connector* connector = nullptr);

    // The optional parameter-block parser a host attaches; the document owns it.
    TParamsManager* GetParamsManager() const { return paramsManager_.get(); }
    void SetParamsManager(std::unique_ptr<TParamsManager> manager) { paramsManager_ = std::move(manager); }

    // The searchable content changed since the last store.
    bool NeedIndex() const { return needIndex_; }
    // Made by Create (a retrieved document is not new).
    bool IsNew() const { return isNew_; }
    // A form answer (TRespondentAnswer or a descendant).
    bool IsFormAnswer() const;

protected:
    void BeforeStore() override;
    void AfterStore() override;
    void AfterDispose() override;

    void MarkNeedIndex() { needIndex_ = true; }
    void SetRespondentReference(TCreator* value) { SetReferencedObject(Attribute_Respondent, UpcastFor(Attribute_Respondent, value)); }

    // The respondent's key; a document without a respondent has no key for its content.
    std::string RespondentKey() const;
    static std::string KeyOf(const TCreator* respondent);

    // The last stored value of an enciphered attribute seen, and its plain text.
    struct TContentCache {
        std::string stored;
        std::string plain;
    };
    // The plain text of an enciphered attribute (deciphered only when the stored value changed).
    std::string ReadEnciphered(const std::string& stored, TContentCache& cache) const;
    // Enciphers plain into the attribute with the respondent's key; marks for indexing when the
    // stored value changes (unless marksIndex is off).
    void WriteEnciphered(std::string& member, const kp::AttributeMetadata& attribute, const std::string& plain,
                         TContentCache& cache, bool marksIndex = true);
    // Deciphers the attribute in place with oldRespondent's key and returns the plain text.
    std::string DecipherInPlace(std::string& member, const kp::AttributeMetadata& attribute,
                                const TCreator& oldRespondent);

    // A change of respondent: a kind whose stored content is not empty deciphers it with the old
    // respondent's key, points at newRespondent and writes the content again; true when it did.
    virtual bool ReencryptContent(const TCreator& oldRespondent, TCreator* newRespondent);
    // The same for the names of a form answer's answers (each failure leaves that answer).
    virtual void ReencryptAnswers(const TCreator& oldRespondent, TCreator* newRespondent);

private:
    static kp::Connector* ConnectorFor(TAuthor* author, kp::Connector* connector) {
        if (connector) return connector;
        return author->HasConnector() ? &author->GetConnector() : nullptr;
    }
    void InitializeNew(TAuthor* author);
    std::string DefaultMainGroupId();
    void AssignFormsGroup();
    void LogLine(const char* what) const;

    std::unique_ptr<TParamsManager> paramsManager_;
    bool needIndex_ = false;
    bool isNew_ = false;
};

// The running program is the imaging sibling.
bool RunningInImagingSibling();

// Reports a content conversion of a document on the default connector to the installed
// TCryptProgressReporter until the scope ends.
class TCryptProgressScope {
public:
    TCryptProgressScope(const kp::Object& document, const char* caption, const std::string& name, std::size_t size);
    ~TCryptProgressScope();
    TCryptProgressScope(const TCryptProgressScope&) = delete;
    TCryptProgressScope& operator=(const TCryptProgressScope&) = delete;

private:
    TCryptProgressReporter* reporter_;
};

}  // namespace kv
