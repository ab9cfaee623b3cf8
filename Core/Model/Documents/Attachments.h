#pragma once
// Files carried inside the database: bytes, name and extension, loaded from disk, written back,
// and opened as a private copy in the program the desktop associates with the file.
// Attachments are not enciphered.
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "Core/Model/Foundation/BaseObject.h"

namespace kv {

class TBaseDocument;

class TBaseAttachments : public TBaseMVObject {
    KV_PERSISTENT(TBaseAttachments, TBaseMVObject)
    KV_STRING(Ext)         // with its leading dot; empty when the name had none
    KV_BLOB(FileBlob)      // the file's bytes, unchanged
    KV_STRING(FileName)    // without folder

public:
    // Fills the attachment from a file (read with writes by others denied); file errors
    // propagate. Shows the progress window for a large file on the default connector.
    void LoadFromFile(const std::string& fileName);
    // Replaces the file with FileBlob whole (temporary file, sync, rename); file errors propagate.
    void SaveToFile(const std::string& fileName) const;
    // A new 0600 copy (O_EXCL, no link followed) in a 0700 folder of the user ($XDG_RUNTIME_DIR/mkdtemp);
    // an older copy is replaced unless some process holds it open or locked (then a numbered name).
    // Only document types are copied (PDF, images, plain and rich text, office documents); a type
    // the desktop could run, or contents that are a program, raise kv::Error naming the type
    // ("not opened: .desktop files can run programs"). Lists the copy with the opened copies and
    // returns its path.
    std::string WritePrivateCopy() const;
    // WritePrivateCopy, then hands the copy to the desktop's program for its type (xdg-open, never
    // run itself), or opens its folder when that cannot start. Returns the copy's path.
    std::string OpenInExternalApplication() const;
};

class TBaseDocumentAttachments : public TBaseAttachments {
    KV_PERSISTENT(TBaseDocumentAttachments, TBaseAttachments)
    KV_REFERENCE(Document, TBaseDocument, KV_INDEXED)
};

// Each document kind keeps its attachments in a storage of its own.
class TQuorraAttachments : public TBaseDocumentAttachments {
    KV_PERSISTENT(TQuorraAttachments, TBaseDocumentAttachments)
};
class TCommentAttachments : public TBaseDocumentAttachments {
    KV_PERSISTENT(TCommentAttachments, TBaseDocumentAttachments)
};
class TFlagnoteAttachments : public TBaseDocumentAttachments {
    KV_PERSISTENT(TFlagnoteAttachments, TBaseDocumentAttachments)
};

// Disposes a document's attachments in list order (conflicts ignored), then empties the list.
// A failing disposal propagates and leaves the rest, list included.
template <class TDocument>
void DisposeAttachments(TDocument& document) {
    for (int i = 0; i < document.AttachmentsCount(); ++i) {
        auto* attachment = document.GetAttachments(i);
        if (attachment && attachment->IsPersistent()) attachment->Dispose(kp::ConflictAction::Ignore);
    }
    document.ClearAttachments();
}

// All bytes of a file, read under a shared lock so that no cooperating writer changes it
// meanwhile; a missing or unreadable file, or one locked for writing, raises kv::Error.
std::string ReadFileDenyingWrites(const std::string& path);

// The temporary copies opened so far (sorted, each once); the model deletes none of them.
std::vector<std::string> OpenedTempFiles();
void AddOpenedTempFile(const std::string& path);
// Empties the list (model start-up and shutdown).
void ClearOpenedTempFiles();
// Deletes the copies of the list, and the folders made for them, and empties the list: what a
// host does when it ends, as the copies hold patients' files.
void RemoveOpenedTempFiles();
// Deletes this user's copies older than `age` that no process holds (left by a run that ended
// without removing its own): what a host does when it starts.
void RemoveOldCopies(std::chrono::seconds age);

}  // namespace kv
