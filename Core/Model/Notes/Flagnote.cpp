#include "Core/Model/Notes/Flagnote.h"

#include <sstream>

#include "Core/Model/Foundation/Infrastructure.h"
#include "Core/Model/People/People.h"
#include "Platform/RichText/RichEditor.h"

namespace kv {
namespace {

// The copies of a note are removed straight from storage, without their own dispose rules. A
// note's row is spread over the tables of its class line (the document's columns sit in the
// base document's table) and its lists over link tables, so the copies' rows go from each of
// them first, found through the note's own table; the note's own table goes last.
std::string DeleteCopiesScript() {
    const kp::ClassMetadata& note = TFlagnote::StaticMetadata();
    const std::string& noteTable = note.storageName();
    const std::string copyOf = "select 1 from " + noteTable + " f where f.MainPINid = :MainPinID and ";
    std::string script;
    for (const kp::LinkTable& link : note.linkTables())
        script += "delete from " + link.name + " l where exists (" + copyOf +
                  "f.Id = l.ParentId and f.Class = l.ParentClass);\n";
    for (const kp::StorageTable& table : note.tables())
        if (table.name != noteTable)
            script += "delete from " + table.name + " t where exists (" + copyOf + "f.Id = t.Id and f.Class = t.Class);\n";
    return script + "delete from " + noteTable + " where MainPINid = :MainPinID;\n";
}

}  // namespace

void TFlagnote::SetLocalAuthor(TSecondUser* value) {
    SetReferencedObject(Attribute_LocalAuthor, UpcastFor(Attribute_LocalAuthor, value));
    if (value) SetAuthorName(value->GetName());
}

// ---- the editor ----------------------------------------------------------------------------

void TFlagnote::LoadToRichViewEdit(richtext::RichEditor& editor) const {
    std::istringstream stream(_Content);
    try {
        editor.LoadRVFFromStream(stream);  // refused content leaves the editor empty: nothing to report
    } catch (...) {
        editor.Format();
        throw;
    }
    editor.Format();
}

void TFlagnote::InsertToRichViewEdit(richtext::RichEditor& editor) const {
    std::istringstream stream(_Content);
    try {
        editor.InsertRVFFromStream(stream, editor.ItemCount());
    } catch (...) {
        editor.Format();
        throw;
    }
    editor.Format();
}

void TFlagnote::SaveEditorInto(const richtext::RichEditor& editor, std::string& member,
                               const kp::AttributeMetadata& attribute) {
    DisableChanges();
    try {
        std::ostringstream stream;
        if (!editor.SaveRVFToStream(stream)) throw Error("The note's text could not be written from the editor");
        ChangeValue(member, stream.str(), attribute);
    } catch (...) {
        EnableChanges();
        throw;
    }
    EnableChanges();
}

void TFlagnote::SaveFromRichViewEdit(const richtext::RichEditor& editor) {
    SaveEditorInto(editor, _Content, Attribute_Content);
}

void TFlagnote::SaveOriginalFromRichViewEdit(const richtext::RichEditor& editor) {
    SaveEditorInto(editor, _OriginalContent, Attribute_OriginalContent);
}

std::int64_t TFlagnote::Size() const { return static_cast<std::int64_t>(_Content.size()); }

// ---- disposing -----------------------------------------------------------------------------

void TFlagnote::BeforeDispose() {
    Inherited::BeforeDispose();
    // The last-run record and the copies live in the relational database only.
    kp::Connector& connector = GetConnector();
    if (!connector.IsRelational()) return;
    TO2OLink::ExecuteCustomQuery("delete from FlagnoteLastExecute where id = :ID", {fb::ScriptParam::Text("ID", Id())},
                                 &connector, true);
    TO2OLink::ExecuteCustomQuery(DeleteCopiesScript(), {fb::ScriptParam::Text("MainPinID", Id())}, &connector, true);
}

void TFlagnote::AfterDispose() {
    Inherited::AfterDispose();
    DisposeAttachments(*this);
}

}  // namespace kv
