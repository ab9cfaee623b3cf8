#pragma once
// The concrete documents of a patient record (notes, PDF and office files, pictures, branded
// messages and comments with attachments, lists of external files), the group classes that tell
// which kind a folder holds, the comment kinds and the message categories.
#include <cstdint>
#include <string>

#include "Core/Model/Documents/Attachments.h"
#include "Core/Model/Documents/BaseDocument.h"

namespace kv {

class TCommentKind;

// A free-text note, enciphered.
class TNotes : public TBaseDocument {
    KV_PERSISTENT(TNotes, TBaseDocument)
    KV_STRING(AuthorFullName)
    KV_BOOLEAN(ExportedToHL7)
    KV_BOOLEAN(ImportedFormPPRTF)
    KV_ATTRIBUTE_OWN_ACCESSORS(Memo, Note)
    KV_BOOLEAN(PrintFooter)
    KV_BOOLEAN(PrintHeader)
    KV_BOOLEAN(PrintMastHead)
    KV_BOOLEAN(ProcessedToPP)

public:
    std::string GetNote() const { return ReadEnciphered(_Note, noteCache_); }
    void SetNote(const std::string& value) { WriteEnciphered(_Note, Attribute_Note, value, noteCache_); }
    // The length of the plain note.
    std::int64_t Size() const override { return static_cast<std::int64_t>(GetNote().size()); }

protected:
    void AfterCreate() override;
    void BeforeStore() override;
    bool ReencryptContent(const TCreator& oldRespondent, TCreator* newRespondent) override;

private:
    mutable TContentCache noteCache_;
};

// A PDF file's bytes, enciphered.
class TPDFDocument : public TBaseDocument {
    KV_PERSISTENT(TPDFDocument, TBaseDocument)
    KV_ATTRIBUTE_OWN_ACCESSORS(Blob, PDF)

public:
    std::string GetPDF() const { return ReadEnciphered(_PDF, pdfCache_); }
    void SetPDF(const std::string& value) { WriteEnciphered(_PDF, Attribute_PDF, value, pdfCache_); }
    // The length of the stored (enciphered) content.
    std::int64_t Size() const override { return static_cast<std::int64_t>(_PDF.size()); }

protected:
    bool ReencryptContent(const TCreator& oldRespondent, TCreator* newRespondent) override;

private:
    mutable TContentCache pdfCache_;
};

// An office file's bytes, enciphered, with its lower-case extension.
class TOfficeDocument : public TBaseDocument {
    KV_PERSISTENT(TOfficeDocument, TBaseDocument)
    KV_ATTRIBUTE_OWN_ACCESSORS(Blob, Document)
    KV_STRING(FileExt)

public:
    std::string GetDocument() const { return ReadEnciphered(_Document, documentCache_); }
    void SetDocument(const std::string& value) { WriteEnciphered(_Document, Attribute_Document, value, documentCache_); }
    std::int64_t Size() const override { return static_cast<std::int64_t>(_Document.size()); }

    // Dates the document by the file (now when that cannot be read) and takes its bytes,
    // enciphered. File errors propagate.
    void LoadFromFile(const std::string& fileName);
    // A stored office document made from a file; returned (owned by the caller) when
    // returnObject is set, else released and null.
    static kp::Handle<TOfficeDocument> CreateNew(const std::string& fileName, TAuthor* author, TCreator* respondent,
                                                 TBaseGroup* group, TBaseGroup* mainGroup, kp::Connector* connector,
                                                 bool returnObject);

protected:
    bool ReencryptContent(const TCreator& oldRespondent, TCreator* newRespondent) override;

private:
    mutable TContentCache documentCache_;
};

// A picture: Image enciphered unless IsNotEncrypted, Icon always.
class TAlbumDocument : public TBaseDocument {
    KV_PERSISTENT(TAlbumDocument, TBaseDocument)
    KV_ATTRIBUTE_OWN_ACCESSORS(String, Ext)
    KV_ATTRIBUTE_OWN_ACCESSORS(Graphic, Icon)
    KV_ATTRIBUTE_OWN_ACCESSORS(Graphic, Image)
    KV_BOOLEAN(IsScriptResult)

public:
    // ".jpeg" while empty.
    std::string GetExt() const { return _Ext.empty() ? std::string(".jpeg") : _Ext; }
    void SetExt(const std::string& value) { ChangeValue(_Ext, value, Attribute_Ext); }
    std::string GetIcon() const;
    void SetIcon(const std::string& value);
    std::string GetImage() const;
    void SetImage(const std::string& value);
    // The stored image plus the plain icon.
    std::int64_t Size() const override;

protected:
    void AfterDispose() override;
    bool ReencryptContent(const TCreator& oldRespondent, TCreator* newRespondent) override;

private:
    mutable TContentCache imageCache_;
};

// A branded message with attachments; its contents enciphered.
class TQuorraDocument : public TBaseDocument {
    KV_PERSISTENT(TQuorraDocument, TBaseDocument)
    KV_REFERENCES(Attachments, TQuorraAttachments)
    KV_ATTRIBUTE_OWN_ACCESSORS(Memo, Contents)

public:
    std::string GetContents() const { return ReadEnciphered(_Contents, contentsCache_); }
    void SetContents(const std::string& value) { WriteEnciphered(_Contents, Attribute_Contents, value, contentsCache_); }
    int GetAttachmentCount() const { return AttachmentsCount(); }
    // The stored contents plus every attachment's bytes.
    std::int64_t Size() const override;

protected:
    void AfterDispose() override;
    bool ReencryptContent(const TCreator& oldRespondent, TCreator* newRespondent) override;

private:
    mutable TContentCache contentsCache_;
};

// A comment with attachments; its text is kept in plain.
class TComment : public TBaseDocument {
    KV_PERSISTENT(TComment, TBaseDocument)
    KV_STRING(AgeCode)
    KV_REFERENCES(Attachments, TCommentAttachments)
    KV_STRING(AuthorFullName)
    KV_STRING(Gender)
    KV_STRING(IPAdress)
    KV_REFERENCE(Kind, TCommentKind)
    KV_ATTRIBUTE_OWN_SETTER(Memo, Notes)
    KV_STRING(SmallNote)
    KV_STRING(Version)

public:
    // Marks the comment for indexing when the text changes.
    void SetNotes(const std::string& value);
    int GetAttachmentCount() const { return AttachmentsCount(); }
    // The text plus every attachment's bytes.
    std::int64_t Size() const override;

protected:
    void BeforeStore() override;
    void AfterDispose() override;
};

// Files kept outside the database: one full path per line.
class TExternalFile : public TBaseDocument {
    KV_PERSISTENT(TExternalFile, TBaseDocument)
    KV_MEMO(Files)

public:
    int GetFileCount() const;
    std::string GetFileItem(int index) const;
    // The size of the first listed file when it exists, else 0.
    std::int64_t Size() const override;
};

class TCommentKind : public TBaseMVObject {
    KV_PERSISTENT(TCommentKind, TBaseMVObject)
    KV_STRING(Name)
};

// A message category of the messages sibling.
class THarrowlineCategory : public TBaseMVObject {
    KV_PERSISTENT(THarrowlineCategory, TBaseMVObject)
    KV_INTEGER(Color)
    KV_STRING(Name)
    KV_INTEGER(Pos)
};

// Folders: the class alone tells which kind of content a folder holds; they add nothing, so
// they live in the group table, told apart by its Class column.
class TNotesGroup : public TBaseGroup {
    KV_PERSISTENT(TNotesGroup, TBaseGroup, KV_PARENT_STORAGE)
};
class TCommentGroup : public TBaseGroup {
    KV_PERSISTENT(TCommentGroup, TBaseGroup, KV_PARENT_STORAGE)
};
class TAlbumGroup : public TBaseGroup {
    KV_PERSISTENT(TAlbumGroup, TBaseGroup, KV_PARENT_STORAGE)
};
class TQuorraGroup : public TBaseGroup {
    KV_PERSISTENT(TQuorraGroup, TBaseGroup, KV_PARENT_STORAGE)
};
class TOfficeGroup : public TBaseGroup {
    KV_PERSISTENT(TOfficeGroup, TBaseGroup, KV_PARENT_STORAGE)
};
class TMiscFilesGroup : public TBaseGroup {
    KV_PERSISTENT(TMiscFilesGroup, TBaseGroup, KV_PARENT_STORAGE)
};
// Holds the fixed form-answer folders "NRCG3" and "NRCG4".
class TFormsGroup : public TBaseGroup {
    KV_PERSISTENT(TFormsGroup, TBaseGroup, KV_PARENT_STORAGE)
};
class TLopanGroup : public TBaseGroup {
    KV_PERSISTENT(TLopanGroup, TBaseGroup, KV_PARENT_STORAGE)
};
class TCorrespondentGroup : public TBaseGroup {
    KV_PERSISTENT(TCorrespondentGroup, TBaseGroup, KV_PARENT_STORAGE)
};

}  // namespace kv
