/*
 * Implements the document kinds' storage hooks and content handling. Each enciphered kind
 * re-enciphers by deciphering under the old respondent, switching the respondent reference, and
 * then writing the plain content back through its setter. Pictures always encipher the icon, using
 * a decoder set up from the respondent key, and encipher the image only while IsNotEncrypted is
 * false. Messages and comments add their attachments' bytes to their size and dispose of those
 * attachments before the base rules run. External files are a list of paths, one per line, read
 * through LinesOf.
 */
#include "Core/Model/Documents/DocumentKinds.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Core/Utils/Cipher.h"
#include "Core/Utils/RunLog.h"
#include "Core/Utils/SystemProbes.h"

namespace kv {
namespace fs = std::filesystem;
namespace {

std::string AuthorFullNameOf(TAuthor* author) {
    return PreparedName(author->GetFirstName(), author->GetLastName(), author->GetMI());
}

// The lines of a memo as a string list reads them: a final line break ends the last line.
std::vector<std::string> LinesOf(const std::string& text) {
    // Splits at each line feed and drops one trailing carriage return per line. For example,
    // "a\r\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and an empty text gives no
    // lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Sums the blob lengths of the attachments that are present and skips null entries; messages and
// comments share it, though their attachment lists differ in type.
template <class TList>
std::int64_t AttachmentBytes(const TList& document) {
    std::int64_t bytes = 0;
    for (int i = 0; i < document.AttachmentsCount(); ++i)
        if (auto* attachment = document.GetAttachments(i)) bytes += static_cast<std::int64_t>(attachment->GetFileBlob().size());
    return bytes;
}

}  // namespace

// ---- notes ---------------------------------------------------------------------------------

void TNotes::AfterCreate() {
    Inherited::AfterCreate();
    SetPrintMastHead(true);
    SetPrintFooter(true);
    SetPrintHeader(true);
}

void TNotes::BeforeStore() {
    Logger().WriteToLog("TNotes.BeforeStore - > start, ID = \"" + Id() + "\", Name = \"" + GetName() + "\" ");
    // The author's full name is refreshed on every store, before the base store step runs; a note
    // without an author keeps the name it already has.
    if (TAuthor* author = GetAuthor()) SetAuthorFullName(AuthorFullNameOf(author));
    Inherited::BeforeStore();
    Logger().WriteToLog("TNotes.BeforeStore - > end, ID = \"" + Id() + "\", Name = \"" + GetName() + "\" ");
}

bool TNotes::ReencryptContent(const TCreator& oldRespondent, TCreator* newRespondent) {
    // An empty note has nothing to re-encipher, so it returns false without touching the
    // respondent reference.
    if (_Note.empty()) return false;
    // The content must be deciphered under the old respondent before SetRespondentReference
    // switches it, since SetNote then writes the plain text back under the new reference.
    const std::string plain = DecipherInPlace(_Note, Attribute_Note, oldRespondent);
    SetRespondentReference(newRespondent);
    SetNote(plain);
    return true;
}

// ---- PDF and office files ------------------------------------------------------------------

bool TPDFDocument::ReencryptContent(const TCreator& oldRespondent, TCreator* newRespondent) {
    if (_PDF.empty()) return false;
    const std::string plain = DecipherInPlace(_PDF, Attribute_PDF, oldRespondent);
    SetRespondentReference(newRespondent);
    SetPDF(plain);
    return true;
}

bool TOfficeDocument::ReencryptContent(const TCreator& oldRespondent, TCreator* newRespondent) {
    if (_Document.empty()) return false;
    const std::string plain = DecipherInPlace(_Document, Attribute_Document, oldRespondent);
    SetRespondentReference(newRespondent);
    SetDocument(plain);
    return true;
}

void TOfficeDocument::LoadFromFile(const std::string& fileName) {
    // A file date of 0 falls back to the local time now; the base document date is filled from the
    // creation date only while it is still unset.
    SetDateCreated(GetFileDate(fileName));
    if (GetDateCreated() == 0) SetDateCreated(LocalNow());
    if (GetBaseDocTheDate() == 0) SetBaseDocTheDate(GetDateCreated());
    const std::string bytes = ReadFileDenyingWrites(fileName);
    ChangeValue(_Document, bytes, Attribute_Document);
    SetDocument(bytes);
}

kp::Handle<TOfficeDocument> TOfficeDocument::CreateNew(const std::string& fileName, TAuthor* author, TCreator* respondent,
                                                       TBaseGroup* group, TBaseGroup* mainGroup, kp::Connector* connector,
                                                       bool returnObject) {
    kp::Handle<TOfficeDocument> document = TBaseDocument::Create<TOfficeDocument>(author, connector);
    document->SetRespondent(respondent);
    document->SetGroup(group);
    document->SetMainGroup(mainGroup);
    // The extension is lower-cased byte by byte, while the name keeps the file's own case:
    // "/in/Report.DOCX" gives FileExt ".docx" and Name "Report.DOCX".
    std::string ext = fs::path(fileName).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    document->SetFileExt(ext);
    document->SetName(fs::path(fileName).filename().string());
    document->LoadFromFile(fileName);
    // The document is stored before it is returned, and the store fails on a conflict; with
    // returnObject false the local handle is dropped and null is returned.
    document->Store(kp::ConflictAction::Fail);
    if (!returnObject) return nullptr;
    return document;
}

// ---- pictures ------------------------------------------------------------------------------

std::string TAlbumDocument::GetImage() const {
    if (GetIsNotEncrypted()) return _Image;
    return ReadEnciphered(_Image, imageCache_);
}

void TAlbumDocument::SetImage(const std::string& value) {
    if (GetIsNotEncrypted()) {
        ChangeValue(_Image, value, Attribute_Image);
        return;
    }
    WriteEnciphered(_Image, Attribute_Image, value, imageCache_, false);
}

std::string TAlbumDocument::GetIcon() const {
    // An empty icon returns empty without touching the decoder; otherwise the shared decoder is
    // re-initialized with the respondent key on every call before decrypting.
    if (_Icon.empty()) return {};
    TRijndaelDecoder& decoder = Decoder();
    decoder.Initialize(RespondentKey());
    return decoder.DecryptString(_Icon);
}

void TAlbumDocument::SetIcon(const std::string& value) {
    TRijndaelDecoder& decoder = Decoder();
    // The icon is enciphered whatever IsNotEncrypted says.
    decoder.Initialize(RespondentKey());
    ChangeValue(_Icon, decoder.EncryptString(value), Attribute_Icon);
}

std::int64_t TAlbumDocument::Size() const {
    // Deciphers the icon on each call to count its plain length, which is added to the stored
    // image length.
    return static_cast<std::int64_t>(_Image.size() + GetIcon().size());
}

bool TAlbumDocument::ReencryptContent(const TCreator& oldRespondent, TCreator* newRespondent) {
    // A picture without an image returns false even when an icon is stored. An unencrypted image
    // is taken as stored, and an empty icon stays empty rather than being deciphered.
    if (_Image.empty()) return false;
    const std::string image = GetIsNotEncrypted() ? _Image : DecipherInPlace(_Image, Attribute_Image, oldRespondent);
    const std::string icon = _Icon.empty() ? std::string() : DecipherInPlace(_Icon, Attribute_Icon, oldRespondent);
    SetRespondentReference(newRespondent);
    SetImage(image);
    SetIcon(icon);
    return true;
}

void TAlbumDocument::AfterDispose() {
    Inherited::AfterDispose();
    // The layers live in the relational database only.
    kp::Connector& connector = GetConnector();
    if (!connector.IsRelational()) return;
    TO2OLink::ExecuteCustomQuery("delete from ImageLayer where documentid = :DocumentID",
                                 {fb::ScriptParam::Text("DocumentID", Id())}, &connector, true);
}

// ---- messages and comments -----------------------------------------------------------------

std::int64_t TQuorraDocument::Size() const {
    return static_cast<std::int64_t>(_Contents.size()) + AttachmentBytes(*this);
}

bool TQuorraDocument::ReencryptContent(const TCreator& oldRespondent, TCreator* newRespondent) {
    if (_Contents.empty()) return false;
    const std::string plain = DecipherInPlace(_Contents, Attribute_Contents, oldRespondent);
    SetRespondentReference(newRespondent);
    SetContents(plain);
    return true;
}

// The attachments go before the base document's rules: their index-row statement commits the
// transaction, and a dispose committed half way would leave attachments naming a document that
// is gone, beyond the reach of the host's rollback.
void TQuorraDocument::AfterDispose() {
    DisposeAttachments(*this);
    Inherited::AfterDispose();
}

void TComment::SetNotes(const std::string& value) {
    // Only a real change marks the comment for indexing; setting the same text still goes through
    // ChangeValue.
    if (value != _Notes) MarkNeedIndex();
    ChangeValue(_Notes, value, Attribute_Notes);
}

std::int64_t TComment::Size() const { return static_cast<std::int64_t>(_Notes.size()) + AttachmentBytes(*this); }

void TComment::BeforeStore() {
    Inherited::BeforeStore();
    if (TAuthor* author = GetAuthor()) SetAuthorFullName(AuthorFullNameOf(author));
}

// The attachments go first, as a message's do.
void TComment::AfterDispose() {
    DisposeAttachments(*this);
    Inherited::AfterDispose();
}

// ---- external files ------------------------------------------------------------------------

int TExternalFile::GetFileCount() const { return static_cast<int>(LinesOf(_Files).size()); }

std::string TExternalFile::GetFileItem(int index) const {
    const std::vector<std::string> lines = LinesOf(_Files);
    // An empty list gives an empty string for any index; a non-empty list throws Error for an
    // index outside it, for example index 2 of a two-line list.
    if (lines.empty()) return {};
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) throw Error("List index out of bounds (" + std::to_string(index) + ")");
    return lines[static_cast<std::size_t>(index)];
}

std::int64_t TExternalFile::Size() const {
    const std::vector<std::string> lines = LinesOf(_Files);
    // Only the first listed path is measured; the error_code overload turns a missing or
    // unreadable file into 0 instead of throwing.
    if (lines.empty()) return 0;
    std::error_code error;
    const auto size = fs::file_size(lines.front(), error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace kv
