/*
 * Keeps stylus phrase and pick-list rows consistent in the database and derives their search
 * columns. Disposing a library moves its groups to the family's default library and deletes the
 * link rows that name it. Storing a group without a library fills in the default one. Disposing a
 * record deletes its own link rows, and for pick lists also its item rows. Rich-text setters fill
 * upper-case plain-text columns cut to 100 characters. Pick lists also carry an unstored free-form
 * answer text that is read and written line by line, keyed by item identifier.
 */
#include "Core/Model/Clinical/Stylus.h"

#include <vector>

#include "Core/Model/Foundation/Infrastructure.h"
#include "Core/Utils/RichTextConverters.h"
#include "Platform/Charset/Cp1252.h"

namespace kv {

namespace {

// Matches the KV_SIZE(100) of ShortPhrase, ShortText and ShortName; substr with it cuts longer
// texts and leaves shorter ones whole.
constexpr std::size_t kSearchColumnLength = 100;

// A group whose library is gone is moved to the family's default library; link rows that name
// the disposed object go with it. Each statement is committed on its own.
void MoveGroupsToDefault(kp::Connector& connector, const char* table, const char* column, const char* defaultId,
                         const std::string& libraryId) {
    // Only the values are bound; the table and column names are spliced into the SQL text, and
    // every caller here passes fixed literals.
    RunDirectScript(connector, std::string("update ") + table + " set " + column + " = :DEF where " + column + " = :ID",
                    {fb::ScriptParam::Text("DEF", defaultId), fb::ScriptParam::Text("ID", libraryId)});
}

void DeleteLinksToGroup(kp::Connector& connector, const char* className, const std::string& id) {
    // Matches the disposed object on the object-2 side of a link, by its C++ class name and
    // identifier.
    RunDirectScript(connector, "delete from O2OLink where OBJECT2CLASS = :CLS and OBJECT2ID = :ID",
                    {fb::ScriptParam::Text("CLS", className), fb::ScriptParam::Text("ID", id)});
}

// The links of a record as object 1, through the link helper every program shares.
void DeleteLinksOfRecord(kp::Connector& connector, const char* className, const std::string& id) {
    TO2OLink::ExecuteCustomQuery("delete from O2OLink where object1class = :CLS and object1ID = :ID",
                                 {fb::ScriptParam::Text("CLS", className), fb::ScriptParam::Text("ID", id)},
                                 &connector, true);
}

template <class TLibrary>
kp::Handle<TLibrary> RetrieveDefaultLibrary(const char* id, kp::Connector* connector) {
    // A null connector falls back to the default connector.
    return kp::Retrieve<TLibrary>(id, &ConnectorOrDefault(connector));
}

// Lines as the suite's string lists read them: CR LF, LF or CR end a line; a last line break
// adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            // CR LF counts as one break, so "a\r\nb\n" gives {"a","b"}, while "a\n\nb" keeps the
            // empty middle line: {"a","","b"}.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // Text after the last break is kept; a trailing break adds nothing, so "a\n" gives {"a"} and
    // "" gives no lines.
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement is never rescanned: "x\\pary"
    // becomes "x\r\ny".
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

// compare clamps the count to the text's length, so a text shorter than the prefix compares
// unequal.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

// ---- libraries and groups --------------------------------------------------------------------

kp::Handle<TStylusLibrary> TStylusLibrary::GetDefaultLibrary(kp::Connector* connector) {
    return RetrieveDefaultLibrary<TStylusLibrary>(kDefaultStylusLibraryId, connector);
}

void TStylusLibrary::AfterDispose() {
    Inherited::AfterDispose();
    kp::Connector& connector = GetConnector();
    // Runs after the base disposal. The library's groups are repointed to the default library id,
    // then links naming the library as object 2 are deleted.
    MoveGroupsToDefault(connector, "StylusGroup", "StylusLibraryID", kDefaultStylusLibraryId, Id());
    DeleteLinksToGroup(connector, "TStylusLibrary", Id());
}

void TStylusGroup::BeforeStore() {
    Inherited::BeforeStore();
    if (!ReferenceOf(Attribute_StylusLibrary).IsAssigned()) {
        // An empty handle (no default library in the database) leaves the group stored without a
        // library.
        if (kp::Handle<TStylusLibrary> library = TStylusLibrary::GetDefaultLibrary(&GetConnector()))
            SetStylusLibrary(library.get());
    }
}

void TStylusGroup::AfterDispose() {
    Inherited::AfterDispose();
    // Deletes the link rows that file records under this group.
    DeleteLinksToGroup(GetConnector(), "TStylusGroup", Id());
}

kp::Handle<TStylusPickListLibrary> TStylusPickListLibrary::GetDefaultLibrary(kp::Connector* connector) {
    return RetrieveDefaultLibrary<TStylusPickListLibrary>(kDefaultStylusPickListLibraryId, connector);
}

void TStylusPickListLibrary::AfterDispose() {
    Inherited::AfterDispose();
    kp::Connector& connector = GetConnector();
    MoveGroupsToDefault(connector, "StylusPickListGroup", "StylusPickListLibraryID",
                        kDefaultStylusPickListLibraryId, Id());
    DeleteLinksToGroup(connector, "TStylusPickListLibrary", Id());
}

void TStylusPickListGroup::BeforeStore() {
    Inherited::BeforeStore();
    if (!ReferenceOf(Attribute_StylusPickListLibrary).IsAssigned()) {
        if (kp::Handle<TStylusPickListLibrary> library = TStylusPickListLibrary::GetDefaultLibrary(&GetConnector()))
            SetStylusPickListLibrary(library.get());
    }
}

void TStylusPickListGroup::AfterDispose() {
    Inherited::AfterDispose();
    DeleteLinksToGroup(GetConnector(), "TStylusPickListGroup", Id());
}

// ---- phrases ---------------------------------------------------------------------------------

void TStylusRecord::SetPhrase(const std::string& value) {
    ChangeValue(_Phrase, value, Attribute_Phrase);
    // The sort column is the RTF's plain text upper-cased in Windows-1252. It must be set before
    // the next line, which cuts ShortPhrase from _PhraseForSort.
    SetPhraseForSort(charset::UpperCp1252(RTFtoTextEx(value)));
    SetShortPhrase(_PhraseForSort.substr(0, kSearchColumnLength));
}

void TStylusRecord::SetText(const std::string& value) {
    ChangeValue(_Text, value, Attribute_Text);
    // Same order as SetPhrase: _UpperNoFormattedText is filled first, then cut to 100 characters
    // for ShortText.
    SetUpperNoFormattedText(charset::UpperCp1252(RTFtoTextEx(value)));
    SetShortText(_UpperNoFormattedText.substr(0, kSearchColumnLength));
}

void TStylusRecord::AfterDispose() {
    Inherited::AfterDispose();
    DeleteLinksOfRecord(GetConnector(), "TStylusRecord", Id());
}

// ---- pick lists ------------------------------------------------------------------------------

void TStylusPickListRecord::SetName(const std::string& value) {
    ChangeValue(_Name, value, Attribute_Name);
    // A name is plain text, so it is upper-cased without RTF conversion.
    SetUpperName(charset::UpperCp1252(value));
    SetShortName(_UpperName.substr(0, kSearchColumnLength));
}

std::string TStylusPickListRecord::GetFreeFormTextFromItemID(const std::string& itemId) const {
    // With no answers or no identifier there is nothing to look up.
    if (freeFormText_.empty() || itemId.empty()) return {};
    for (const std::string& line : SplitLines(freeFormText_)) {
        // The first line beginning with itemId wins: for itemId "7", the line "7Yes\parNo" returns
        // "Yes\r\nNo".
        if (StartsWith(line, itemId)) return ReplaceAll(line.substr(itemId.size()), "\\par", "\r\n");
    }
    return {};
}

void TStylusPickListRecord::SetFreeFormTextFromItemID(const std::string& text, const std::string& itemId) {
    // Encodes CR LF as "\par" so the answer fits on one line: "Yes\r\nNo" becomes "Yes\parNo".
    const std::string answer = ReplaceAll(text, "\r\n", "\\par");
    // An empty identifier leaves the answers unchanged.
    if (itemId.empty()) return;
    std::vector<std::string> lines = SplitLines(freeFormText_);
    bool replaced = false;
    for (std::string& line : lines) {
        if (StartsWith(line, itemId)) {
            line = itemId + answer;
            replaced = true;
            break;
        }
    }
    // An item with no answer line yet gets one appended at the end.
    if (!replaced) lines.push_back(itemId + answer);
    std::string joined;
    // Every line, the last included, ends with CR LF; SplitLines reads the result back as the same
    // lines.
    for (const std::string& line : lines) joined += line + "\r\n";
    freeFormText_ = std::move(joined);
}

bool TStylusPickListRecord::IsUniqueName(const std::string& name, const std::string& excludeId,
                                         kp::Connector* connector) {
    kp::Connector& source = ConnectorOrDefault(connector);
    kp::RelationalConnector& relational = RelationalOf(source);
    // Bound as a parameter, the name is compared as it is: no quote doubling needed.
    std::string upper = charset::UpperCp1252(name);
    // Carriage returns are removed from the upper-cased name before it is compared with the
    // uppername column that SetName fills.
    std::erase(upper, '\r');
    fb::Statement statement(relational.GetDatabase(), relational.ReadTransaction());
    // A record being renamed passes its own id so that it does not collide with itself.
    if (!excludeId.empty()) {
        statement.Prepare("select 1 from StylusPickListRecord where uppername = ? and id <> ?");
        statement.SetString(0, upper);
        statement.SetString(1, excludeId);
    } else {
        statement.Prepare("select 1 from StylusPickListRecord where uppername = ?");
        statement.SetString(0, upper);
    }
    statement.Execute();
    // Any row means the name is taken; the cursor is closed before the result is returned.
    const bool found = statement.Fetch();
    statement.CloseCursor();
    return !found;
}

void TStylusPickListRecord::AfterDispose() {
    Inherited::AfterDispose();
    kp::Connector& connector = GetConnector();
    // Deletes the pick list's item rows by record reference. With a root item set, it also deletes
    // the root row and the rows whose ParentID is the root. All statements run as one script with
    // shared parameters.
    std::string script = "delete from styluspicklistitem where StylusPickListRecordID = :ID;\n";
    fb::ScriptParams params{fb::ScriptParam::Text("ID", Id())};
    const kp::ReferenceSlot& root = ReferenceOf(Attribute_RootPickList);
    if (root.IsAssigned()) {
        script += "delete from styluspicklistitem where ID = :ROOT;\n"
                  "delete from styluspicklistitem where ParentID = :ROOT;\n";
        params.push_back(fb::ScriptParam::Text("ROOT", root.Id()));
    }
    RunDirectScript(connector, script, params);
    // Then deletes the links in which this record is object 1.
    DeleteLinksOfRecord(connector, "TStylusPickListRecord", Id());
}

}  // namespace kv
