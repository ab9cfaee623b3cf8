#include "Core/Model/Notes/Flagnote.h"

#include <sstream>
#include <utility>
#include <vector>

#include "Core/Model/Foundation/Infrastructure.h"
#include "Core/Model/People/People.h"
#include "Platform/RichText/RichEditor.h"

namespace kv {
namespace {

// The copies of a note are removed straight from storage, without their own dispose rules. A
// copy's row is spread over the tables of its class line (the document's columns sit in the base
// document's table) and its lists over link tables: those rows go first, each by its key (a
// search by the copy's id from the outer table would read the whole base document table), and
// the note's own table last, by the main note's id.
std::string DeleteCopiesScript(kp::RelationalConnector& connector, const std::string& mainId,
                               fb::ScriptParams& params) {
    const kp::ClassMetadata& note = TFlagnote::StaticMetadata();
    const std::string& noteTable = note.storageName();
    std::vector<std::pair<std::string, std::string>> copies;  // Id, Class
    {
        fb::Statement statement(connector.GetDatabase(), connector.ReadTransaction());
        statement.Prepare("select Id, Class from " + noteTable + " where MainPINid = ?");
        statement.SetString(0, mainId);
        statement.Execute();
        while (statement.Fetch()) copies.emplace_back(statement.GetString(0), statement.GetString(1));
    }
    std::string script;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const std::string id = "C" + std::to_string(i), cls = "K" + std::to_string(i);
        params.push_back(fb::ScriptParam::Text(id, copies[i].first));
        params.push_back(fb::ScriptParam::Text(cls, copies[i].second));
        for (const kp::LinkTable& link : note.linkTables())
            script += "delete from " + link.name + " where ParentId = :" + id + " and ParentClass = :" + cls + ";\n";
        for (const kp::StorageTable& table : note.tables())
            if (table.name != noteTable)
                script += "delete from " + table.name + " where Id = :" + id + " and Class = :" + cls + ";\n";
    }
    params.push_back(fb::ScriptParam::Text("MainPinID", mainId));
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
    fb::ScriptParams params;
    const std::string script = DeleteCopiesScript(RelationalOf(connector), Id(), params);
    TO2OLink::ExecuteCustomQuery(script, params, &connector, true);
}

// The attachments go before the base document's rules, whose index-row statement commits: the
// commit then takes the whole dispose, never a note gone with its attachments still stored.
void TFlagnote::AfterDispose() {
    DisposeAttachments(*this);
    Inherited::AfterDispose();
}

}  // namespace kv
