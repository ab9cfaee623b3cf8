/*
 * Implements the questionnaire model's behaviour. It covers removing a questionnaire with its
 * links, questions and formats, either object by object or through one SQL script, and deriving a
 * question's lower-case plain-text name. It merges an answer part into a rich-text question name,
 * keeps question formats owned one per question, sets the creation defaults of the question kinds,
 * reads and writes a dynamic panel's form file, and builds and cascades pick-list trees. The
 * hooks, calc mode and shared hidden editor are unit state that InitializeQuestionnaires sets up
 * and FinalizeQuestionnaires tears down. GetQuestionCalc uses the shared editor only on the thread
 * that ran InitializeQuestionnaires.
 */
#include "Core/Model/Questionnaires/Questionnaires.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "Core/Model/Foundation/Groups.h"
#include "Core/Model/Questionnaires/QuestionLinker.h"
#include "Core/Utils/Descriptors.h"
#include "Core/Utils/RichTextConverters.h"
#include "Platform/Charset/Cp1252.h"
#include "Platform/RichText/RichEditor.h"
#include "Platform/RichText/Rtf.h"
#include "Platform/System/PrivateFiles.h"

namespace kv {

namespace {

// Thrown by TQuestion::Assign when the source object's class is not TQuestion or a descendant.
constexpr const char* kInvalidTypeCast = "Invalid class typecast";
// TPickListItem::SetName keeps only this many leading characters as the sort name, so a
// 300-character name sorts by its first 254.
constexpr std::size_t kSortNameLength = 254;

// Empty until a host installs one through OnQuestionNameChanged; BeforeStore calls it only when
// the plain-text name has changed.
TQuestionHook nameChangedHook;
// Installed through OnQuestionDisposing; TQuestion::BeforeDispose calls it after the format and
// the questionnaire membership are gone.
TQuestionHook disposingHook;
// Atomic, so a mode set on one thread is seen by GetQuestionCalc on another;
// InitializeQuestionnaires resets it to the same starting value.
std::atomic<int> questionCalcMode{4};

// The hidden editor of the rich-text merge belongs to the thread that started the model; a
// merge on any other thread uses an editor of its own instead of racing for it.
std::unique_ptr<richtext::RichEditor> calcEditor;
// A default id matches no thread, so before InitializeQuestionnaires or after
// FinalizeQuestionnaires every merge builds its own editor.
std::atomic<std::thread::id> calcEditorThread{};

// The platform's lower-casing of Windows-1252 text: every upper-case letter the code page
// holds, not only A to Z.
char LowerCp1252(char c) {
    // Going through unsigned char makes bytes 0x80 to 0xFF look up the code page instead of
    // becoming negative.
    const auto byte = static_cast<unsigned char>(c);
    const char32_t code = charset::Cp1252ToUnicode(byte);
    char32_t lower = code;
    // The letters from U+00C0 to U+00DE lower by adding 0x20 (É U+00C9 becomes é U+00E9). The
    // multiplication sign U+00D7 has no lower case and is skipped. Š, Œ and Ž have their lower
    // case at the next code point.
    if ((code >= U'A' && code <= U'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7))
        lower = code + 0x20;
    else if (code == 0x160 || code == 0x152 || code == 0x17D)  // Š Œ Ž
        lower = code + 1;
    else if (code == 0x178)  // Ÿ
        lower = 0xFF;
    // A character with no lower-case form gives back its original byte without a trip back through
    // the code page.
    if (lower == code) return c;
    // Every lower-case form produced above has a Windows-1252 byte, for example š U+0161 becomes
    // 0x9A.
    return static_cast<char>(*charset::UnicodeToCp1252(lower));
}

std::string MergeCalcText(richtext::RichEditor& editor, const std::string& name, const std::string& answerPart) {
    // Clearing first keeps text left by an earlier merge on the shared editor out of this one.
    editor.Clear();
    editor.LoadRTF(name);
    // The answer part is inserted as rich text when it looks like RTF and as plain text otherwise,
    // after the name loaded above.
    if (richtext::LooksLikeRtf(answerPart))
        editor.InsertRTF(answerPart);
    else
        editor.InsertText(answerPart);
    return editor.SaveRTF();
}

std::string DeleteByIdStatement(const std::string& table, const std::string& id) {
    // Only the identifier is quoted; the table name comes from class metadata and goes in as it
    // is.
    return "delete from " + table + " where id = " + QuotedLiteral(id) + ";\n";
}

}  // namespace

// ---- unit state ------------------------------------------------------------------------------

TQuestionHook& OnQuestionNameChanged() { return nameChangedHook; }
TQuestionHook& OnQuestionDisposing() { return disposingHook; }
int QuestionCalcMode() { return questionCalcMode.load(); }
void SetQuestionCalcMode(int mode) { questionCalcMode.store(mode); }

// Calling this again builds a new shared editor and binds it to the calling thread instead.
void InitializeQuestionnaires() {
    nameChangedHook = nullptr;
    disposingHook = nullptr;
    questionCalcMode.store(4);
    calcEditor = std::make_unique<richtext::RichEditor>();
    calcEditorThread.store(std::this_thread::get_id());
}

void FinalizeQuestionnaires() {
    // The thread binding is cleared before the editor is freed.
    calcEditorThread.store(std::thread::id());
    calcEditor.reset();
}

// Strips the RTF and lowers each byte. GetNameAsText and the change check in BeforeStore both use
// it.
std::string QuestionPlainText(const std::string& name) {
    std::string text = RTFtoText(name);
    for (char& c : text) c = LowerCp1252(c);
    return text;
}

// ---- TQuestionnaire --------------------------------------------------------------------------

int TQuestionnaire::RemoveQuestion(TQuestion* question) {
    // Returns the position the question had, or a negative index when it was not in the list and
    // nothing was deleted.
    const int index = IndexOfQuestions(question);
    if (index >= 0) DeleteQuestions(index);
    return index;
}

void TQuestionnaire::DeleteQuestions(const TProgressCallback& onProgress, const TStepCallback& onStep) {
    // The first report carries the starting count and an empty message. Each later report carries
    // the count still in the list after that question.
    if (onProgress) onProgress(QuestionCount(), std::string());
    // Disposing a question takes it out of Questions, so the walk goes over a snapshot.
    std::vector<kp::Handle<TQuestion>> snapshot;
    // The handles keep each question alive after disposal has taken it out of the list.
    for (int i = 0; i < QuestionCount(); ++i) snapshot.emplace_back(GetQuestions(i));
    for (const kp::Handle<TQuestion>& question : snapshot) {
        if (!question) continue;
        // A question that cannot be disposed stays in the list but is still reported, so with
        // three questions and one kept the last count is 1.
        if (question->CanDispose()) question->Dispose(kp::ConflictAction::Ignore);
        const std::string message = "Deleting question: " + question->Id();
        if (onProgress) onProgress(QuestionCount(), message);
        if (onStep) onStep(*this);
    }
}

void TQuestionnaire::FullDispose(const TProgressCallback& onProgress, const TStepCallback& onStep) {
    // Links are cleared in their own transaction before the questions go. With bothSides false,
    // links from other questionnaires' first questions into this one are kept.
    TBaseQuestionLinker(&GetConnector()).ClearLinks(this, false);
    DeleteQuestions(onProgress, onStep);
    if (CanDispose()) Dispose(kp::ConflictAction::Ignore);
}

void TQuestionnaire::FullSilentDispose() {
    // Runs the full disposal without progress or step callbacks, then the inherited silent
    // disposal.
    FullDispose();
    Inherited::FullSilentDispose();
}

void TQuestionnaire::FullSilentSQLDispose() {
    kp::Connector& connector = GetConnector();
    kp::RelationalConnector& relational = RelationalOf(connector);
    // Joins the caller's transaction when there is one; the script below runs in the relational
    // connector's transaction.
    if (!connector.InTransaction()) connector.StartTransaction();
    // Identifiers go in as always-quoted literals: the script must stay one text.
    std::string script =
        "delete from questionlink ql where exists (select * from question q where q.id = ql.question1id and "
        "q.questionnaireid = " +
        QuotedLiteral(Id()) + ");\n";
    // The ancestor walk stops here, so TBaseMVObject's table and those above it get no delete
    // statement.
    const kp::ClassMetadata& root = TBaseMVObject::StaticMetadata();
    for (int i = 0; i < QuestionCount(); ++i) {
        TQuestion* question = GetQuestions(i);
        if (!question) continue;
        // The format's row is deleted from the format class's own table.
        if (TQuestionFormat* format = question->GetFormat())
            script += DeleteByIdStatement(format->Metadata().storageName(), format->Id());
        const kp::ClassMetadata& cls = question->Metadata();
        std::string table = cls.storageName();
        if (!table.empty()) script += DeleteByIdStatement(table, question->Id());
        // Only the exact TPickListQuestion class gets its PickListItem rows deleted by this
        // statement.
        if (&cls == &TPickListQuestion::StaticMetadata())
            script += "delete from PickListItem where PIQuestionID = " + QuotedLiteral(question->Id()) + ";\n";
        // Every table of the class line once: a class sharing its parent's table adds nothing.
        for (const kp::ClassMetadata* ancestor = cls.parent(); ancestor && ancestor != &root;
             ancestor = ancestor->parent()) {
            // table always holds the last table written, so only a table repeated by the next
            // class up is skipped. For example, class and parent both in question adds one delete,
            // and a grandparent in mvobject adds another.
            if (ancestor->storageName() == table) continue;
            table = ancestor->storageName();
            if (!table.empty()) script += DeleteByIdStatement(table, question->Id());
        }
    }
    // The whole script runs in one call; the questionnaire object itself is disposed only after
    // it.
    fb::ScriptRunner(relational.GetDatabase(), relational.GetTransaction()).Run(script);
    if (CanDispose()) Dispose(kp::ConflictAction::Ignore);
}

// ---- TKinRelation ----------------------------------------------------------------------------

void TKinRelation::SetRespondent(TRespondent* value) {
    kp::Object* respondent = UpcastFor(Attribute_Respondent, value);
    // The email flag is reset only when the respondent actually changes; setting the same one
    // keeps it.
    if (respondent != ReferencedObject(Attribute_Respondent)) SetEmailSended(false);
    SetReferencedObject(Attribute_Respondent, respondent);
}

void TKinRelation::AfterDispose() {
    Inherited::AfterDispose();
    // The deletion is recorded only when Quillon().GetIsCurrent() holds.
    if (Quillon().GetIsCurrent()) TDeletedObject::Add(*this);
}

// ---- TFullInquiryQueries ---------------------------------------------------------------------

bool TFullInquiryQueries::GetQueriesList(std::vector<TListItem>& list, kp::Connector* connector) {
    kp::Connector& source = ConnectorOrDefault(connector);
    kp::RelationalConnector& relational = RelationalOf(source);
    std::vector<std::pair<std::string, std::string>> rows;  // id, name
    {
        // All ids and names are read, and the statement is closed, before any object is retrieved.
        fb::Statement statement(relational.GetDatabase(), relational.ReadTransaction());
        statement.Prepare("select * from FullInquiryQueries order by name");
        statement.Execute();
        while (statement.Fetch()) rows.emplace_back(statement.GetString("id"), statement.GetString("name"));
    }
    for (auto& [id, name] : rows)
        list.push_back({std::move(name), kp::Retrieve<TFullInquiryQueries>(id, &source)});
    // Returns true when at least one row was found. The list is appended to, never cleared.
    return !rows.empty();
}

// ---- TQuestion -------------------------------------------------------------------------------

void TQuestion::SetFormat(TQuestionFormat* value) {
    kp::Object* format = UpcastFor(Attribute_Format, value);
    kp::Object* current = ReferencedObject(Attribute_Format);
    // A replaced format is disposed only if it is persistent; an unsaved one is only dropped.
    // Setting the same format disposes nothing.
    if (current && current != format && current->IsPersistent()) current->Dispose(kp::ConflictAction::Ignore);
    SetReferencedObject(Attribute_Format, format);
}

std::string TQuestion::GetNameAsText() {
    // Recomputed from _Name on every read and written through ChangeValue, so reading can record a
    // change.
    const std::string text = QuestionPlainText(_Name);
    ChangeValue(_NameAsText, text, Attribute_NameAsText);
    return _NameAsText;
}

void TQuestion::SetNameAsText(const std::string& value) { ChangeValue(_NameAsText, value, Attribute_NameAsText); }

std::string TQuestion::GetQuestionCalc() const {
    if (QuestionCalcMode() == 3) return _Name;
    // A name that does not start with the RTF header, or an empty answer part, comes back
    // unmerged: "Age?" is returned as it is.
    if (_Name.compare(0, 7, "{\\rtf1\\") != 0 || calcAnswerPart_.empty()) return _Name;
    // The shared editor is used only on the thread that ran InitializeQuestionnaires; any other
    // thread builds a fresh editor for each call.
    if (calcEditor && calcEditorThread.load() == std::this_thread::get_id())
        return MergeCalcText(*calcEditor, _Name, calcAnswerPart_);
    richtext::RichEditor own;
    return MergeCalcText(own, _Name, calcAnswerPart_);
}

void TQuestion::Assign(const kp::Object& source) {
    // A source of another class is refused before anything is copied.
    if (!source.Metadata().inheritsFrom(TQuestion::StaticMetadata())) throw kp::InvalidTypeCast(kInvalidTypeCast);
    Inherited::Assign(source);
    const auto& question = static_cast<const TQuestion&>(source);
    auto* sourceFormat = static_cast<TQuestionFormat*>(question.ReferenceAs(Attribute_Format));
    if (!sourceFormat) return;
    // SetFormat would dispose a persistent current format, which after the inherited copy may be
    // the source's own. That is why the shared case below replaces the reference directly.
    auto format = kp::Create<TQuestionFormat>(&GetConnector());
    format->Assign(*sourceFormat);
    // A format the copy made us share stays with the source; any other one of ours goes.
    if (ReferencedObject(Attribute_Format) == sourceFormat)
        SetReferencedObject(Attribute_Format, format.get());
    else
        SetFormat(format.get());
}

bool TQuestion::SelectiveStoreCondition(const std::string& attributeName) const {
    // In selective store mode QuestionType is left out of the store; every other attribute is
    // stored.
    return !(ModelSwitches().SelectiveStoreMode && attributeName == "QuestionType");
}

void TQuestion::BeforeStore() {
    if (nameChangedHook) {
        const std::string text = QuestionPlainText(_Name);
        if (_NameAsText != text) {
            // The hook runs while _NameAsText still holds the old text.
            nameChangedHook(*this);
            ChangeValue(_NameAsText, text, Attribute_NameAsText);
        }
    }
    Inherited::BeforeStore();
}

void TQuestion::BeforeDispose() {
    Inherited::BeforeDispose();
    // The format and the questionnaire membership go before the disposing hook is told.
    DisposeFormatAndLeaveQuestionnaire();
    if (disposingHook) disposingHook(*this);
}

void TQuestion::DisposeFormatAndLeaveQuestionnaire() {
    if (kp::Object* format = ReferencedObject(Attribute_Format); format && format->IsPersistent())
        format->Dispose(kp::ConflictAction::Ignore);
    // Membership goes through RemoveQuestion, which does nothing when the question is not in the
    // list.
    if (TQuestionnaire* questionnaire = GetQuestionnaire()) questionnaire->RemoveQuestion(this);
}

// ---- question kinds --------------------------------------------------------------------------

void TDateQuestion::AfterCreate() {
    Inherited::AfterCreate();
    // Each new date or numeric question starts with its kind's input mask.
    SetMask("99/99/9999");
}

void TNumericQuestion::AfterCreate() {
    Inherited::AfterCreate();
    SetMask("99,99");
}

void TLogicQuestion::SetMask(const std::string& value) {
    Inherited::SetMask(value);
    // Any other mask leaves the default value as it was.
    if (value == "Yes/No")
        SetDefaultValue("No");
    else if (value == "True/False")
        SetDefaultValue("True");
    else if (value == "Checked/Unchecked")
        SetDefaultValue("Unchecked");
}

void TLogicQuestion::AfterCreate() {
    Inherited::AfterCreate();
    SetMask("Yes/No");
    SetDefaultValue("No");
}

// Negative positions clamp to zero, so -3 is stored as 0.
void TGroupCaption::SetVisualPos(const std::int32_t& value) { Inherited::SetVisualPos(value > 0 ? value : 0); }

void TGroupCaption::AfterCreate() {
    Inherited::AfterCreate();
    // Each new caption gets its own format: black 7-point plain Tahoma.
    auto format = kp::Create<TQuestionFormat>(&GetConnector());
    format->SetFontColor(0);
    format->SetFontSize(7);
    format->SetFontName("Tahoma");
    format->SetIsBoldText(false);
    SetFormat(format.get());
}

void TGroupCaption::BeforeStore() {
    Inherited::BeforeStore();
    kp::ReferenceSlot& slot = ReferenceOf(Attribute_Format);
    kp::Object* format = slot.Loaded();
    // A clone keeps only the stored reference and never stores the format object.
    if (IsClone()) {
        // A clone keeps only the format's class and identifier, not the object.
        if (format) {
            const std::string className = slot.ClassName();
            const std::string id = slot.Id();
            slot.AssignStored(className, id);
        }
        return;
    }
    // An unsaved format is stored first, so the caption's reference points at a stored row.
    if (format && !format->IsPersistent()) format->Store(kp::ConflictAction::Fail);
}

void TKinQuestion::AfterCreate() {
    Inherited::AfterCreate();
    // New kin questions start with the kin type stored under Id "0".
    SetKinType(kp::Retrieve<TKinType>("0", &GetConnector()).get());
}

void TDynamicPanelQuestion::LoadFormFromFile(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    // A shared lock: no cooperating writer changes the file while it is read (SaveFormToFile
    // replaces it by a rename and so never changes what is read here).
    std::string data;
    try {
        // The lock does not block: if another holder has an exclusive lock, the read fails at once
        // with the system error. Closing the descriptor releases the lock.
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
            throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0) {
                // A read interrupted by a signal is retried, not reported.
                if (errno == EINTR) continue;
                throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
            }
            if (got == 0) break;
            data.append(buffer, static_cast<std::size_t>(got));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    // The cache changes only after the whole file was read; any failure leaves it as it was.
    SetFormCache(data);
}

void TDynamicPanelQuestion::SaveFormToFile(const std::string& fileName) const {
    // Written beside the file and renamed over it: a reader keeps the whole old form, and a
    // failed write leaves it untouched.
    try {
        sys::WriteFileAtomically(fileName, _FormCache);
    } catch (const sys::FileWriteError& error) {
        // The system error code is turned into text for the message.
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(error.Code()));
    }
}

// ---- pick lists ------------------------------------------------------------------------------

void TPickListQuestion::CreateRootItem() {
    // Running this again does nothing once a root item is assigned.
    if (ReferenceOf(Attribute_RootPickList).IsAssigned()) return;
    auto root = kp::Create<TPickListItem>(&GetConnector());
    root->SetKind(piList);
    root->SetParent(nullptr);
    root->SetPIQuestion(this);
    root->SetName(RTFtoText(_Name));
    root->SetPos(_ListPos);
    // The root is stored before the question refers to it.
    root->Store(kp::ConflictAction::Fail);
    SetRootPickList(root.get());
}

void TPickListQuestion::BeforeStore() {
    Inherited::BeforeStore();
    // The flag skips root creation for one store only and is cleared, so the next store creates
    // the root again.
    if (SkipNextAutoCreate()) {
        SetSkipNextAutoCreate(false);
        return;
    }
    CreateRootItem();
}

void TPickListQuestion::BeforeDispose() {
    // The tree first, found by its owning question without loading the items' parents.
    std::vector<std::string> ids;
    kp::Connector& connector = GetConnector();
    // A relational store finds the items by their question column directly; any other connector
    // goes through an object query.
    if (connector.IsRelational()) {
        kp::RelationalConnector& relational = RelationalOf(connector);
        fb::Statement statement(relational.GetDatabase(), relational.ReadTransaction());
        statement.Prepare("select * from PickListItem where PIQuestionid = ?");
        statement.SetString(0, Id());
        statement.Execute();
        while (statement.Fetch()) ids.push_back(statement.GetString("ID"));
    } else {
        kp::Query query("select * from TPickListItem where PIQuestion = :Question", &connector);
        query.SetParam("Question", Id());
        for (const auto& item : query.Open()) ids.push_back(item->Id());
    }
    // Ids are collected first, then each item is retrieved and disposed on its own. Items that
    // cannot be disposed stay.
    for (const std::string& id : ids) {
        auto item = kp::Retrieve<TPickListItem>(id, &connector);
        if (item && item->CanDispose()) item->Dispose(kp::ConflictAction::Ignore);
    }
    // A pick list tells no host it goes. Its format and its place in the questionnaire still go
    // with it: kept, they would be a format row nothing points at and a link row to no question.
    TBaseMVObject::BeforeDispose();
    // Calling TBaseMVObject::BeforeDispose directly skips TQuestion::BeforeDispose, and with it
    // the disposing hook; this line does the rest of its work.
    DisposeFormatAndLeaveQuestionnaire();
}

void TPickListItem::SetName(const std::string& value) {
    ChangeValue(_Name, value, Attribute_Name);
    SetSortName(value.substr(0, kSortNameLength));
}

void TPickListItem::SetKind(TPickItemKind value) {
    // A kind outside piItem to piListWOI is ignored, and the current kind stays.
    if (value >= piItem && value <= piListWOI) SetKindIndex(value);
}

void TPickListItem::AttributeChanged(const kp::AttributeMetadata& attribute) {
    Inherited::AttributeChanged(attribute);
    // Changes stay disabled while the owning question's LastUpdated is set, and are enabled again
    // whether or not that fails.
    DisableChanges();
    try {
        if (TQuestion* question = GetPIQuestion()) question->SetLastUpdated(LocalNow());
    } catch (...) {
        EnableChanges();
        throw;
    }
    EnableChanges();
}

}  // namespace kv
