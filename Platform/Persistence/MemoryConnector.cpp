/*
 * Keeps every stored row, link row and undo list in memory and gives the broker its operations on
 * them. MemoryBroker reads and writes rows through connector_.Storage(), keyed by table, Id and
 * class, and it detects conflicts by checking an object's UpdateCount against its first table's
 * row. Each change records a closure through RecordUndo that restores the former state.
 * MemoryConnector keeps one list of these per open transaction or savepoint level, runs a level's
 * list backwards on rollback and hands it to the enclosing level on commit. Select filters and
 * sorts keys in memory and loads only the rows that remain.
 */
#include "Platform/Persistence/MemoryConnector.h"

#include <algorithm>
#include <optional>

#include "Platform/Persistence/Query.h"

namespace kv::persistence {

MemoryConnector::MemoryConnector() : Connector(nullptr) { SetBroker(std::make_unique<MemoryBroker>(*this)); }

void MemoryConnector::EndLevel() {
    // Needs an open level. When the outermost level ends, its undos are dropped, as nothing can
    // roll it back any more. An inner level's undos are appended after its enclosing level's own,
    // so a rollback there still reverses them in order.
    auto ended = std::move(undo_.back());
    undo_.pop_back();
    if (undo_.empty()) return;
    auto& outer = undo_.back();
    for (auto& undo : ended) outer.push_back(std::move(undo));
}

void MemoryConnector::UndoLevel() {
    auto& changes = undo_.back();
    // Newest first: an object stored and then stored again under a new Id must move back to its
    // old Id before the first store's undo removes it from there.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) (*it)();
    undo_.pop_back();
}

namespace {

const std::vector<StorageTable>& StoredTables(const ClassMetadata& cls) {
    const auto& tables = cls.tables();
    // Every broker operation starts here, so a class with no stored level fails with this message
    // rather than reaching front() of an empty list.
    if (tables.empty()) throw PersistenceError("Class " + cls.name() + " has no storage");
    return tables;
}

bool IsTextual(const Field& field) { return field.type == Field::Type::Text || field.type == Field::Type::Blob; }

double NumberOf(const Field& field) {
    return field.type == Field::Type::Integer ? static_cast<double>(field.integer) : field.number;
}

// Orders two non-null values of one column: negative, zero or positive.
int CompareFields(const Field& a, const Field& b) {
    // Text against anything compares the text members byte by byte. Otherwise integers are widened
    // to double, so Integer 3 against Float 2.5 compares 3.0 with 2.5 and gives 1.
    if (IsTextual(a) || IsTextual(b)) return a.text.compare(b.text) < 0 ? -1 : a.text == b.text ? 0 : 1;
    double x = NumberOf(a), y = NumberOf(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// SQL LIKE: % any run, _ any one character.
bool Like(std::string_view text, std::string_view pattern) {
    // An empty pattern matches only empty text. After a trailing %, the loop reaches skip ==
    // text.size() and this returns true, so "ab%" matches "abc".
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '%') {
        // A run of '%' is one: tried one by one, a pasted run would take forever.
        pattern.remove_prefix(std::min(pattern.find_first_not_of('%'), pattern.size()));
        // Tries every suffix, the empty one included: for Like("abc", "a%c") it tests "bc" against
        // "c", then "c" against "c", which matches.
        for (std::size_t skip = 0; skip <= text.size(); ++skip)
            if (Like(text.substr(skip), pattern)) return true;
        return false;
    }
    if (text.empty()) return false;
    // Compares single bytes and is case-sensitive, so _ stands for one byte, not one multi-byte
    // character.
    if (pattern.front() != '_' && pattern.front() != text.front()) return false;
    return Like(text.substr(1), pattern.substr(1));
}

bool Matches(const Field& value, const QueryCondition& condition) {
    using Op = QueryCondition::Op;
    Op op = condition.op;
    // A null operand turns = and <> into IS NULL and IS NOT NULL, so Equal with a null value finds
    // rows whose column is null.
    if (condition.value.IsNull() && op == Op::Equal) op = Op::IsNull;
    if (condition.value.IsNull() && op == Op::NotEqual) op = Op::IsNotNull;
    if (op == Op::IsNull) return value.IsNull();
    if (op == Op::IsNotNull) return !value.IsNull();
    if (value.IsNull() || condition.value.IsNull()) return false;  // as in SQL: unknown is not true
    // Like and StartingWith read only the text members, whatever the fields' types.
    if (op == Op::Like) return Like(value.text, condition.value.text);
    if (op == Op::StartingWith) return std::string_view(value.text).starts_with(condition.value.text);
    int order = CompareFields(value, condition.value);
    switch (op) {
    case Op::Equal: return order == 0;
    case Op::NotEqual: return order != 0;
    case Op::Less: return order < 0;
    case Op::LessEqual: return order <= 0;
    case Op::Greater: return order > 0;
    case Op::GreaterEqual: return order >= 0;
    // Any op not handled above never matches.
    default: return false;
    }
}

}  // namespace

MemoryConnector::Row* MemoryBroker::FindRow(const std::string& table, const std::string& id,
                                            const std::string& className) {
    // The class name must match exactly, so rows of other classes under the same Id in a shared
    // table are passed over. find adds no entry, and a table with no entry gives null.
    auto& tables = connector_.Storage().tables;
    auto t = tables.find(table);
    if (t == tables.end()) return nullptr;
    auto [first, last] = t->second.equal_range(id);
    for (auto row = first; row != last; ++row)
        if (row->second.className == className) return &row->second;
    return nullptr;
}

MemoryConnector::Row* MemoryBroker::FindRowOf(const std::string& table, const std::string& id,
                                              const ClassMetadata& cls) {
    auto& tables = connector_.Storage().tables;
    auto t = tables.find(table);
    if (t == tables.end()) return nullptr;
    auto [first, last] = t->second.equal_range(id);
    for (auto row = first; row != last; ++row) {
        // Rows whose class is not registered are skipped; inheritsFrom counts the class itself, so
        // a row of cls is found too.
        const ClassMetadata* concrete = ClassRegistry::instance().find(row->second.className);
        if (concrete && concrete->inheritsFrom(cls)) return &row->second;
    }
    return nullptr;
}

void MemoryBroker::ReadRows(Object& object, const ClassMetadata& concrete) {
    for (const StorageTable& table : concrete.tables()) {
        MemoryConnector::Row* row = FindRow(table.name, StoredId(object), concrete.name());
        // Each table of the concrete class must hold a row of exactly that class; a missing one
        // stops the load rather than leaving fields unset.
        if (!row) throw PersistenceError("Object " + concrete.name() + " \"" + object.Id() + "\" is missing rows of its class");
        for (const Column& column : ColumnsOf(table)) {
            auto value = row->values.find(column.name);
            // A column the row never received reads as null.
            WriteField(object, column, value == row->values.end() ? Field::Null() : value->second);
        }
    }
}

Object* MemoryBroker::Load(const ClassMetadata& cls, const std::string& id) {
    // The main row decides the concrete class, so asking for a base class yields an instance of
    // the stored subclass.
    MemoryConnector::Row* main = FindRowOf(StoredTables(cls).front().name, id, cls);
    if (!main) return nullptr;
    const ClassMetadata& concrete = ClassRegistry::instance().get(main->className);
    // ReadRows may throw; the object stays in the handle until it has succeeded and is only then
    // detached for the caller.
    Handle<Object> object = Handle<Object>::Adopt(NewStoredObject(concrete, id, main->updateCount, connector_));
    ReadRows(*object, concrete);
    return object.Detach();
}

namespace {
// Takes the row of that Id and class out of rows; its previous content when there was one.
std::optional<MemoryConnector::Row> TakeRow(MemoryConnector::Rows& rows, const std::string& id,
                                            const std::string& className) {
    auto [first, last] = rows.equal_range(id);
    for (auto row = first; row != last; ++row) {
        if (row->second.className != className) continue;
        // Moves the content out before erasing, so the caller keeps it after the multimap drops
        // the node.
        MemoryConnector::Row taken = std::move(row->second);
        rows.erase(row);
        return taken;
    }
    return std::nullopt;
}
}  // namespace

void MemoryBroker::PutRows(Object& object, std::int32_t updateCount, bool everyColumn) {
    const std::string className = object.ClassName();
    // True when the Id changed since the object was last stored: its rows are then taken from the
    // stored Id and put back under the new one.
    const bool moved = StoredId(object) != object.Id();
    const auto& tables = StoredTables(object.Metadata());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const StorageTable& table = tables[t];
        std::vector<Column> columns = ColumnsOf(table);
        if (!everyColumn)
            std::erase_if(columns, [&](const Column& column) { return !WritesColumn(object, column); });
        // As on the relational connector: the first row always (its UpdateCount guards the store),
        // a later one when it holds a changed column.
        if (t > 0 && columns.empty() && !moved) continue;
        auto& rows = connector_.Storage().tables[table.name];
        // Taken out rather than edited in place, because the row may go back under a different Id.
        std::optional<MemoryConnector::Row> before = TakeRow(rows, StoredId(object), className);
        // As on the relational connector: an update of a row of a later table that is gone (while
        // the first row is there) is a conflict, not a row made anew.
        if (!before && t > 0 && !everyColumn) throw ConflictError(ConflictMessage("Store", object));
        MemoryConnector::Row row = before ? *before : MemoryConnector::Row{};  // keeps other classes' columns
        // The closure holds a copy of the old row; undoing removes whatever stands under the new
        // Id and puts the copy back under the old one, which also removes a row that was new.
        // std::map keeps its elements in place, so the captured table reference stays valid as
        // other tables are added.
        connector_.RecordUndo([&rows, className, oldId = StoredId(object), newId = object.Id(), before] {
            TakeRow(rows, newId, className);
            if (before) rows.emplace(oldId, *before);
        });
        row.className = className;
        // Every table's row of the object carries the same count, though only the first table's
        // row is compared in WriteRows and DeleteRows.
        row.updateCount = updateCount;
        for (const Column& column : columns) row.values[column.name] = ReadField(object, column);
        rows.emplace(object.Id(), std::move(row));
    }
    SetStoredState(object, updateCount);
}

void MemoryBroker::EraseRows(const Object& object) {
    const std::string className = object.ClassName();
    for (const StorageTable& table : StoredTables(object.Metadata())) {
        auto& rows = connector_.Storage().tables[table.name];
        std::optional<MemoryConnector::Row> before = TakeRow(rows, StoredId(object), className);
        if (!before) continue;
        connector_.RecordUndo([&rows, id = StoredId(object), before] { rows.emplace(id, *before); });
    }
}

void MemoryBroker::WriteRows(Object& object, ConflictAction conflict) {
    const std::string& main = StoredTables(object.Metadata()).front().name;
    if (!object.IsPersistent()) {
        // A new object whose key (Id and Class) is already stored meets that row: a conflict.
        MemoryConnector::Row* existing = FindRow(main, object.Id(), object.ClassName());
        if (existing && conflict == ConflictAction::Fail) throw ConflictError(ConflictMessage("Store", object));
        // Under a non-failing action, the existing row is overwritten and its version goes on: a
        // row at 4 is stored as 5, and with no row the count starts at 1.
        std::int32_t count = existing ? existing->updateCount + 1 : 1;
        // Set before PutRows, which reads StoredId to find the row it replaces.
        SetStoredState(object, object.UpdateCount());
        // A new object writes every column, since none of its rows can be assumed to hold values.
        PutRows(object, count, true);
        return;
    }
    // Renaming onto an Id that another row of the class already holds is a conflict, whatever the
    // ConflictAction.
    if (StoredId(object) != object.Id() && FindRow(main, object.Id(), object.ClassName()))
        throw ConflictError(UsedIdMessage(object));
    MemoryConnector::Row* row = FindRow(main, StoredId(object), object.ClassName());
    // The check uses the first table only: an object read at 3 passes while the row is still at 3;
    // a row moved to 4 by another write, or a deleted row, does not.
    if (!row || row->updateCount != object.UpdateCount()) {
        if (conflict == ConflictAction::Fail) throw ConflictError(ConflictMessage("Store", object));
        // Ignore: the object's changed values win over the changed row (its version moves on from
        // the row's), and a removed row comes back whole.
        PutRows(object, row ? row->updateCount + 1 : 1, !row);
        if (!row) MarkWhole(object);
        return;
    }
    // Normal path: version 3 becomes 4, and only changed columns are written.
    PutRows(object, object.UpdateCount() + 1, false);
}

void MemoryBroker::DeleteRows(Object& object, ConflictAction conflict) {
    MemoryConnector::Row* row = FindRow(StoredTables(object.Metadata()).front().name, StoredId(object), object.ClassName());
    // Under a non-failing action the delete goes ahead even when the row is gone or newer;
    // EraseRows skips tables that have no row.
    if ((!row || row->updateCount != object.UpdateCount()) && conflict == ConflictAction::Fail)
        throw ConflictError(ConflictMessage("Dispose", object));
    EraseRows(object);
}

std::vector<ObjectList::Item> MemoryBroker::ReadLinks(const std::string& linkTable, const std::string& parentClass,
                                                     const std::string& parentId) {
    std::vector<MemoryConnector::LinkRow> rows;
    for (const auto& row : connector_.Storage().links[linkTable])
        if (row.parentId == parentId && row.parentClass == parentClass) rows.push_back(row);
    // The sort is needed because DeleteLinks' undo appends restored rows at the end; being stable,
    // it keeps storage order among equal numbers.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.sequenceNo < b.sequenceNo; });
    std::vector<ObjectList::Item> items;
    // Only class and Id are returned; the object pointer is left null.
    for (auto& row : rows) items.push_back({row.childClass, row.childId, nullptr});
    return items;
}

void MemoryBroker::WriteLinks(const std::string& linkTable, const Object& owner,
                              const std::vector<ObjectList::Item>& items) {
    // Replaces the owner's whole list. That delete records its undo before this one, so a rollback
    // first drops the new rows and then brings the old ones back.
    DeleteLinks(linkTable, owner.ClassName(), owner.Id());
    auto& rows = connector_.Storage().links[linkTable];
    int sequence = 0;
    std::vector<std::string> added;
    for (const ObjectList::Item& item : items) {
        // A fresh GUID per link row lets this undo and RenameReferences' undo find the row after
        // other rows have moved.
        added.push_back(NewGuidId());
        // A loaded child gives its own class and row Id; otherwise the item's class and id are
        // written. Sequence numbers run 1, 2, 3 in item order.
        rows.push_back({added.back(), owner.ClassName(), owner.Id(), item.object ? item.object->ClassName() : item.className,
                        item.object ? RowId(*item.object) : item.id, ++sequence});
    }
    // Later writes and deletes of the same table move rows around: the undo finds its rows by Id.
    connector_.RecordUndo([&rows, added = std::move(added)] {
        std::erase_if(rows, [&](const MemoryConnector::LinkRow& row) {
            return std::find(added.begin(), added.end(), row.id) != added.end();
        });
    });
}

void MemoryBroker::DeleteLinks(const std::string& linkTable, const std::string& parentClass,
                               const std::string& parentId) {
    auto& rows = connector_.Storage().links[linkTable];
    // stable_partition moves the owner's rows to the end and keeps both groups in order, so one
    // erase removes them.
    auto kept = std::stable_partition(rows.begin(), rows.end(), [&](const auto& row) {
        return row.parentId != parentId || row.parentClass != parentClass;
    });
    // Nothing removed means no undo is recorded.
    if (kept == rows.end()) return;
    // The init-capture copies the removed rows when the closure is made, which is why the undo is
    // recorded before the erase.
    connector_.RecordUndo([&rows, removed = std::vector<MemoryConnector::LinkRow>(kept, rows.end())] {
        rows.insert(rows.end(), removed.begin(), removed.end());
    });
    rows.erase(kept, rows.end());
}

// Points every stored reference to the object at its new Id: link rows through their child
// columns, and plain tables through the place's id and class columns.
void MemoryBroker::RenameReferences(const Object& object, const std::string& oldId) {
    const std::string& className = object.ClassName();
    const std::string newId = object.Id();
    for (const NamingPlace& place : PlacesNaming(object.Metadata())) {
        if (place.linkTable) {
            for (MemoryConnector::LinkRow& row : connector_.Storage().links[place.table]) {
                // Only rows that point at exactly this class and the old Id change.
                if (row.childId != oldId || row.childClass != className) continue;
                row.childId = newId;
                // Rows move around in the table meanwhile: the undo finds its row by Id.
                connector_.RecordUndo([&rows = connector_.Storage().links[place.table], id = row.id, oldId] {
                    for (MemoryConnector::LinkRow& moved : rows)
                        if (moved.id == id) moved.childId = oldId;
                });
            }
            continue;
        }
        for (auto& [id, row] : connector_.Storage().tables[place.table]) {
            auto named = row.values.find(place.idColumn);
            auto namedClass = row.values.find(place.classColumn);
            // Both columns must be present and hold the old Id and this class; a row naming
            // another class with the same Id is left alone.
            if (named == row.values.end() || named->second.text != oldId || namedClass == row.values.end() ||
                namedClass->second.text != className)
                continue;
            named->second = Field::Text(newId);
            // The undo finds the referencing row again by its key and class, because TakeRow may
            // erase and reinsert it before the undo runs.
            connector_.RecordUndo([&rows = connector_.Storage().tables[place.table], rowId = id, rowClass = row.className,
                                   column = place.idColumn, oldId] {
                auto [first, last] = rows.equal_range(rowId);
                for (auto it = first; it != last; ++it)
                    if (it->second.className == rowClass) it->second.values[column] = Field::Text(oldId);
            });
        }
    }
}

std::vector<Object*> MemoryBroker::Select(const ParsedQuery& query) {
    const ClassMetadata& cls = *query.cls;
    // operator[] adds an empty table when none exists, so a query on a class that was never stored
    // returns nothing.
    auto& mainRows = connector_.Storage().tables[StoredTables(cls).front().name];
    using Key = std::pair<std::string, std::string>;  // Id, Class
    // Reads one column of a candidate: Id from the key, Class from its row, and any other column
    // from that table's row with the same Id and class, null when the row or column is missing.
    auto valueOf = [&](const Key& key, const std::string& table, const Column& column) -> Field {
        const auto& [id, className] = key;
        if (column.name == "Id" && !column.attribute) return Field::Text(id);
        MemoryConnector::Row* row = FindRow(table, id, className);
        if (!row) return Field::Null();
        if (column.name == "Class" && !column.attribute) return Field::Text(row->className);
        auto value = row->values.find(column.name);
        return value == row->values.end() ? Field::Null() : value->second;
    };
    std::vector<Key> keys;
    for (const auto& [id, row] : mainRows) {
        const ClassMetadata* concrete = ClassRegistry::instance().find(row.className);
        // Candidates are main-table rows of cls or of any registered subclass; with no conditions,
        // all_of is true and every candidate is kept.
        if (!concrete || !concrete->inheritsFrom(cls)) continue;
        const Key key{id, row.className};
        bool all = std::all_of(query.conditions.begin(), query.conditions.end(), [&](const QueryCondition& condition) {
            return Matches(valueOf(key, condition.table, condition.column), condition);
        });
        if (all) keys.push_back(key);
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        for (const QueryOrder& order : query.order) {
            Field x = valueOf(a, order.table, order.column), y = valueOf(b, order.table, order.column);
            // Nulls sort before values, and descending flips c, so there they come last: ascending
            // gives [null, 2, 5], descending gives [5, 2, null].
            int c = x.IsNull() ? (y.IsNull() ? 0 : -1) : y.IsNull() ? 1 : CompareFields(x, y);  // nulls first
            // The first clause that differs decides; keys equal on every clause keep main-table
            // order, since the sort is stable.
            if (c != 0) return order.descending ? c > 0 : c < 0;
        }
        return false;
    });
    // maxRows 0 means no limit; the cut comes after sorting, so it keeps the first rows of the
    // order.
    if (query.maxRows > 0 && keys.size() > query.maxRows) keys.resize(query.maxRows);
    std::vector<Handle<Object>> loaded;
    for (const auto& [id, className] : keys) {
        const ClassMetadata& concrete = ClassRegistry::instance().get(className);
        // An object already in the cache is returned as it is, not read again from the rows.
        if (Object* cached = connector_.FindCachedExactly(concrete, id)) {
            loaded.emplace_back(cached);
            continue;
        }
        // Load runs for the concrete class, and FinishLoaded is called only on objects read fresh.
        Handle<Object> object = Handle<Object>::Adopt(Load(concrete, id));
        FinishLoaded(*object);
        loaded.push_back(std::move(object));
    }
    std::vector<Object*> result;
    // The handles hold every object until all are loaded; only then are the objects detached into
    // the returned pointers.
    for (Handle<Object>& object : loaded) result.push_back(object.Detach());
    return result;
}

}  // namespace kv::persistence
