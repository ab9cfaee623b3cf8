#include "Platform/Persistence/Broker.h"

#include <ibase.h>
#include <iberror.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Persistence/Connector.h"
#include "Platform/Persistence/Query.h"

namespace kv::persistence {

std::vector<Column> ColumnsOf(const StorageTable& table) {
    std::vector<Column> columns;
    for (const AttributeMetadata* attribute : table.attributes) {
        if (attribute->kind == AttributeKind::Reference) {
            columns.push_back({attribute->classColumn(), attribute, Column::Part::ReferenceClass});
            columns.push_back({attribute->idColumn(), attribute, Column::Part::ReferenceId});
        } else {
            columns.push_back({attribute->columnName, attribute, Column::Part::Value});
        }
    }
    return columns;
}

Column QueryColumnOf(const AttributeMetadata& attribute) {
    if (attribute.kind == AttributeKind::Reference)
        return {attribute.idColumn(), &attribute, Column::Part::ReferenceId};
    return {attribute.columnName, &attribute, Column::Part::Value};
}

Field::Type FieldTypeOf(AttributeKind kind) {
    switch (kind) {
    case AttributeKind::String:
    case AttributeKind::Reference:
    case AttributeKind::References:
    case AttributeKind::Parts: return Field::Type::Text;
    case AttributeKind::Integer:
    case AttributeKind::Boolean: return Field::Type::Integer;
    case AttributeKind::DateTime: return Field::Type::DateTime;
    case AttributeKind::Float:
    case AttributeKind::Currency: return Field::Type::Float;
    case AttributeKind::Memo:
    case AttributeKind::Blob:
    case AttributeKind::Graphic: return Field::Type::Blob;
    }
    return Field::Type::Text;
}

namespace {
Field TextOrNull(const std::string& text) { return text.empty() ? Field::Null() : Field::Text(text); }
}  // namespace

// Empty texts and blobs and a zero date-time are stored as null (the model's SQL tests
// "IPADRESS is null" for an empty address); null reads back as the empty value.
Field Broker::ReadField(const Object& object, const Column& column) {
    const AttributeMetadata& attribute = *column.attribute;
    void* member = object.Member(attribute);
    switch (attribute.kind) {
    case AttributeKind::String: return TextOrNull(*static_cast<std::string*>(member));
    case AttributeKind::Memo:
    case AttributeKind::Blob:
    case AttributeKind::Graphic: {
        const auto& bytes = *static_cast<std::string*>(member);
        return bytes.empty() ? Field::Null() : Field::Blob(bytes);
    }
    case AttributeKind::Integer: return Field::Integer(*static_cast<std::int32_t*>(member));
    case AttributeKind::Boolean: return Field::Integer(*static_cast<bool*>(member) ? 1 : 0);
    case AttributeKind::DateTime: {
        double value = *static_cast<double*>(member);
        return value == 0 ? Field::Null() : Field::DateTime(value);
    }
    case AttributeKind::Float: return Field::Float(*static_cast<double*>(member));
    case AttributeKind::Currency:
        return Field::Float(static_cast<double>(*static_cast<std::int64_t*>(member)) / 10000.0);
    case AttributeKind::Reference: {
        const auto& slot = *static_cast<ReferenceSlot*>(member);
        if (!slot.IsAssigned()) return Field::Null();
        if (column.part == Column::Part::ReferenceClass) return Field::Text(slot.ClassName());
        return Field::Text(slot.Loaded() ? RowId(*slot.Loaded()) : slot.Id());
    }
    case AttributeKind::References:
    case AttributeKind::Parts: break;
    }
    throw PersistenceError("Attribute " + attribute.name + " has no column");
}

void Broker::WriteField(Object& object, const Column& column, Field value) {
    const AttributeMetadata& attribute = *column.attribute;
    void* member = object.Member(attribute);
    switch (attribute.kind) {
    case AttributeKind::String:
    case AttributeKind::Memo:
    case AttributeKind::Blob:
    case AttributeKind::Graphic: *static_cast<std::string*>(member) = std::move(value.text); return;
    case AttributeKind::Integer: *static_cast<std::int32_t*>(member) = static_cast<std::int32_t>(value.integer); return;
    case AttributeKind::Boolean: *static_cast<bool*>(member) = value.integer != 0; return;
    case AttributeKind::DateTime:
    case AttributeKind::Float: *static_cast<double*>(member) = value.number; return;
    case AttributeKind::Currency:
        *static_cast<std::int64_t*>(member) = std::llround(value.number * 10000.0);
        return;
    case AttributeKind::Reference: {
        auto& slot = *static_cast<ReferenceSlot*>(member);
        // The class column comes first; the id column completes the slot.
        if (column.part == Column::Part::ReferenceClass)
            slot.AssignStored(std::move(value.text), {});
        else if (value.text.empty())
            slot.AssignStored({}, {});
        else
            slot.AssignStored(slot.ClassName(), std::move(value.text));
        return;
    }
    case AttributeKind::References:
    case AttributeKind::Parts: break;
    }
}

std::vector<Broker::NamingPlace> Broker::PlacesNaming(const ClassMetadata& cls) {
    std::vector<NamingPlace> places;
    auto add = [&](NamingPlace place) {
        for (const NamingPlace& known : places)
            if (known.table == place.table && known.idColumn == place.idColumn) return;
        places.push_back(std::move(place));
    };
    auto names = [&](const AttributeMetadata& attribute) {
        const ClassMetadata* declared = attribute.objectClass();
        return declared && cls.inheritsFrom(*declared);
    };
    for (const ClassMetadata* owner : ClassRegistry::instance().all()) {
        for (const StorageTable& table : owner->tables())
            for (const AttributeMetadata* attribute : table.attributes)
                if (attribute->kind == AttributeKind::Reference && names(*attribute))
                    add({table.name, attribute->classColumn(), attribute->idColumn(), false});
        for (const LinkTable& link : owner->linkTables())
            if (names(*link.attribute)) add({link.name, "ChildClass", "ChildId", true});
    }
    return places;
}

const std::string& Broker::RowId(const Object& object) { return object.persistent_ ? object.storedId_ : object.id_; }

bool Broker::WritesColumn(const Object& object, const Column& column) {
    return !object.persistent_ || object.IsAttributeChanged(*column.attribute);
}

Object* Broker::NewStoredObject(const ClassMetadata& concrete, const std::string& id, std::int32_t updateCount,
                                Connector& connector) {
    Object* object = concrete.construct();
    connector.Attach(*object);
    object->id_ = id;
    object->storedId_ = id;
    object->updateCount_ = updateCount;
    object->persistent_ = true;
    for (const LinkTable& link : concrete.linkTables())
        static_cast<ObjectList*>(object->Member(*link.attribute))->MarkUnloaded();
    return object;
}

const std::string& Broker::StoredId(const Object& object) { return object.storedId_; }

void Broker::SetStoredState(Object& object, std::int32_t updateCount) {
    object.updateCount_ = updateCount;
    object.storedId_ = object.id_;
}

void Broker::SetUpdateCount(Object& object, std::int32_t updateCount) { object.updateCount_ = updateCount; }

void Broker::MarkWhole(Object& object) {
    for (const AttributeMetadata* attribute : object.Metadata().allAttributes()) {
        if (!isListKind(attribute->kind)) {
            object.MarkChanged(*attribute);
            continue;
        }
        // A list never read is not known, so it cannot be written.
        const auto& list = *static_cast<ObjectList*>(attribute->member(object));
        if (!list.IsLoaded()) continue;
        object.MarkChanged(*attribute);
        if (attribute->kind != AttributeKind::Parts) continue;
        for (const ObjectList::Item& item : list.items_)
            if (item.object) MarkWhole(*item.object);
    }
}

std::string Broker::ConflictMessage(const char* operation, const Object& object) {
    return std::string(operation) + " conflict: object " + object.ClassName() + " \"" + object.Id() +
           "\" was changed or removed by another user";
}

std::string Broker::UsedIdMessage(const Object& object) {
    return "Store conflict: object " + object.ClassName() + " \"" + StoredId(object) + "\" cannot take the identifier \"" +
           object.Id() + "\": another stored object of its class has it";
}

void Broker::FinishLoaded(Object& object) {
    object.connector_->AddToCache(object);
    object.AfterRetrieve();
}

// ---- relational ----

namespace {

void Bind(kv::fb::Statement& statement, int index, const Field& value) {
    switch (value.type) {
    case Field::Type::Null: statement.SetNull(index); break;
    case Field::Type::Text: statement.SetString(index, value.text); break;
    case Field::Type::Integer: statement.SetInteger(index, value.integer); break;
    case Field::Type::Float: statement.SetDouble(index, value.number); break;
    case Field::Type::DateTime: statement.SetDateTime(index, value.number); break;
    case Field::Type::Blob: statement.SetBlob(index, value.text); break;
    }
}

Field Fetch(const kv::fb::Statement& statement, int index, const Column& column) {
    if (statement.IsNull(index)) return Field::Null();
    switch (FieldTypeOf(column.part == Column::Part::Value ? column.attribute->kind : AttributeKind::String)) {
    case Field::Type::Text: return Field::Text(statement.GetString(index));
    case Field::Type::Integer: return Field::Integer(statement.GetInteger(index));
    case Field::Type::Float: return Field::Float(statement.GetDouble(index));
    case Field::Type::DateTime: return Field::DateTime(statement.GetDateTime(index));
    case Field::Type::Blob: return Field::Blob(statement.GetBlob(index));
    case Field::Type::Null: break;
    }
    return Field::Null();
}

std::string Alias(std::size_t index) { return "T" + std::to_string(index); }

// "T0.a, T0.b, T1.c ..." of tables [first, end) and the columns in the same order.
std::string ColumnList(const std::vector<StorageTable>& tables, std::size_t first, std::vector<Column>& columns) {
    std::string sql;
    for (std::size_t t = first; t < tables.size(); ++t) {
        for (Column& column : ColumnsOf(tables[t])) {
            sql += ", " + Alias(t - first) + "." + column.name;
            columns.push_back(std::move(column));
        }
    }
    return sql;
}

std::string JoinedTables(const std::vector<StorageTable>& tables, std::size_t first) {
    std::string sql = tables[first].name + " " + Alias(0);
    for (std::size_t t = first + 1; t < tables.size(); ++t)
        sql += " JOIN " + tables[t].name + " " + Alias(t - first) + " ON " + Alias(t - first) + ".Id = T0.Id AND " +
               Alias(t - first) + ".Class = T0.Class";
    return sql;
}

const std::vector<StorageTable>& StoredTables(const ClassMetadata& cls) {
    const auto& tables = cls.tables();
    if (tables.empty()) throw PersistenceError("Class " + cls.name() + " has no storage");
    return tables;
}

// The first table of the concrete class that a read of cls's tables did not fully cover (a class
// sharing its parent's table adds columns to it).
std::size_t FirstUncoveredTable(const ClassMetadata& cls, const ClassMetadata& concrete) {
    const auto& read = cls.tables();
    const auto& needed = concrete.tables();
    std::size_t t = 0;
    while (t < read.size() && t < needed.size() && read[t].attributes.size() == needed[t].attributes.size()) ++t;
    return t;
}

const char* OperatorSql(QueryCondition::Op op) {
    switch (op) {
    case QueryCondition::Op::Equal: return " = ?";
    case QueryCondition::Op::NotEqual: return " <> ?";
    case QueryCondition::Op::Less: return " < ?";
    case QueryCondition::Op::LessEqual: return " <= ?";
    case QueryCondition::Op::Greater: return " > ?";
    case QueryCondition::Op::GreaterEqual: return " >= ?";
    case QueryCondition::Op::Like: return " LIKE ?";
    case QueryCondition::Op::StartingWith: return " STARTING WITH ?";
    case QueryCondition::Op::IsNull: return " IS NULL";
    case QueryCondition::Op::IsNotNull: return " IS NOT NULL";
    }
    return " = ?";
}

// The operator and its parameter. A text longer than its column goes in as a longer text:
// converted to the column's type it would fail with "string right truncation", while as it is
// nothing stored equals or starts with it, and a LIKE pattern matches what it matches. (Lengths go
// up in powers of two, so few statement forms are prepared.)
std::string ConditionSql(const QueryCondition& condition, QueryCondition::Op op) {
    constexpr std::size_t kLongestVarchar = 32765;  // bytes, in a one-byte character set
    const AttributeMetadata* attribute = condition.column.attribute;
    const std::size_t length = condition.value.text.size();
    const bool overlong = attribute && attribute->kind == AttributeKind::String &&
                          condition.value.type == Field::Type::Text &&
                          length > static_cast<std::size_t>(attribute->stringSize());
    std::string sql = OperatorSql(op);
    if (!overlong || sql.back() != '?') return sql;
    sql.pop_back();
    return sql + "CAST(? AS VARCHAR(" + std::to_string(std::min(std::bit_ceil(length), kLongestVarchar)) + "))";
}

// Equality with an empty text is a null test: empty texts are stored as null.
QueryCondition::Op EffectiveOp(const QueryCondition& condition) {
    if (!condition.bound) return condition.op;
    if (condition.value.IsNull() && condition.op == QueryCondition::Op::Equal) return QueryCondition::Op::IsNull;
    if (condition.value.IsNull() && condition.op == QueryCondition::Op::NotEqual) return QueryCondition::Op::IsNotNull;
    return condition.op;
}

// Writes a stored object's row. Another program that holds the row in an open transaction has
// changed it as surely as one that committed: the same conflict, not a database failure (the
// transactions do not wait for each other's locks).
template <class ConflictText>
void ExecuteRowWrite(kv::fb::Statement& statement, ConflictText conflictText) {
    try {
        statement.Execute();
    } catch (const kv::fb::FirebirdError& error) {
        if (!error.IsUpdateConflict()) throw;
        throw ConflictError(conflictText());
    }
}

}  // namespace

namespace {
// Objects whose later tables one statement reads (a listed load); a shorter batch repeats its
// last Id up to the length of its list (IdListLength).
constexpr std::size_t kIdBatch = 50;

// The length of the Id list that reads `count` (at most kIdBatch) objects: a power of two or the
// batch, so few statements are prepared, and no longer than needed, so the database reads the rows
// through the key (told of fifty Ids, it scans a table of a few rows instead).
std::size_t IdListLength(std::size_t count) {
    std::size_t length = 1;
    while (length < count) length *= 2;
    return std::min(length, kIdBatch);
}

// The read of the rows of a class (Class, then the Ids) from a join of `tables` tables, for that
// many Ids. Each table is given the Ids, so whatever table the database reads first it reads
// through its key (with the Ids on the first table only, it may scan a small one first).
std::string WithIdList(const std::string& select, std::size_t tables, std::size_t length) {
    std::string marks;
    for (std::size_t i = 0; i < length; ++i) marks += i ? ", ?" : "?";
    std::string sql = select + " WHERE T0.Class = ?";
    for (std::size_t t = 0; t < tables; ++t) sql += " AND " + Alias(t) + ".Id IN (" + marks + ")";
    return sql;
}

// Reads the rows of the Ids of one concrete class from the class's read by a batch of Ids
// (`byIdsSql`, a join of `tables` tables), a statement per kIdBatch Ids, and calls
// onRow(index of the Id, statement) once for each Id whose row is read; an Id without a row is
// passed over.
template <class OnRow>
void ReadRowsByIds(RelationalConnector& connector, const std::string& byIdsSql, const std::string& className,
                   std::size_t tables, const std::vector<std::string_view>& ids, OnRow&& onRow) {
    for (std::size_t start = 0; start < ids.size(); start += kIdBatch) {
        const std::size_t end = std::min(ids.size(), start + kIdBatch);
        const std::size_t length = IdListLength(end - start);
        kv::fb::Statement& statement = connector.CachedStatement(WithIdList(byIdsSql, tables, length));
        statement.SetString(0, className);
        std::unordered_map<std::string_view, std::size_t> unread;
        for (std::size_t i = 0; i < length; ++i) {
            const std::size_t index = std::min(start + i, end - 1);
            for (std::size_t t = 0; t < tables; ++t) statement.SetString(static_cast<int>(1 + t * length + i), ids[index]);
            unread.emplace(ids[index], index);
        }
        statement.Execute();
        while (statement.Fetch()) {
            const auto found = unread.find(statement.GetString(0));
            if (found == unread.end()) continue;  // read already: a row is read into its object once
            const std::size_t index = found->second;
            unread.erase(found);
            onRow(index, statement);
        }
    }
}

std::string MissingRowsMessage(const ClassMetadata& concrete, const Object& object) {
    return "Object " + concrete.name() + " \"" + object.Id() + "\" is missing rows of its class";
}
}  // namespace

const RelationalBroker::LaterTables& RelationalBroker::LaterTablesOf(const ClassMetadata& concrete,
                                                                     std::size_t firstTable) {
    std::vector<LaterTables>& plans = laterTables_[&concrete];
    if (plans.empty()) {
        const auto& tables = concrete.tables();
        plans.resize(tables.size());
        for (std::size_t first = 0; first < tables.size(); ++first) {
            LaterTables& plan = plans[first];
            // The first table's UpdateCount comes last (a listed load takes it from there).
            const std::string select = "SELECT T0.Id" + ColumnList(tables, first, plan.columns) +
                                       ", T0.UpdateCount FROM " + JoinedTables(tables, first);
            plan.byIdSql = select + " WHERE T0.Id = ? AND T0.Class = ?";
            plan.byIdsSql = select;  // with the Ids of a batch (WithIdList)
        }
    }
    return plans.at(firstTable);
}

void RelationalBroker::ReadTables(Object& object, const ClassMetadata& concrete, std::size_t firstTable) {
    if (firstTable >= concrete.tables().size()) return;
    const LaterTables& plan = LaterTablesOf(concrete, firstTable);
    kv::fb::Statement& statement = connector_.CachedStatement(plan.byIdSql);
    statement.SetString(0, StoredId(object));
    statement.SetString(1, concrete.name());
    statement.Execute();
    if (!statement.Fetch()) throw PersistenceError(MissingRowsMessage(concrete, object));
    for (std::size_t i = 0; i < plan.columns.size(); ++i)
        WriteField(object, plan.columns[i], Fetch(statement, static_cast<int>(i) + 1, plan.columns[i]));
    statement.CloseCursor();
}

void RelationalBroker::ReadTables(const std::vector<Object*>& objects, const ClassMetadata& concrete,
                                  std::size_t firstTable) {
    if (objects.empty() || firstTable >= concrete.tables().size()) return;
    if (objects.size() == 1) return ReadTables(*objects.front(), concrete, firstTable);
    const LaterTables& plan = LaterTablesOf(concrete, firstTable);
    std::vector<std::string_view> ids;
    for (const Object* object : objects) ids.emplace_back(StoredId(*object));
    std::vector<bool> read(objects.size());
    ReadRowsByIds(connector_, plan.byIdsSql, concrete.name(), concrete.tables().size() - firstTable, ids,
                  [&](std::size_t index, kv::fb::Statement& statement) {
                      for (std::size_t i = 0; i < plan.columns.size(); ++i)
                          WriteField(*objects[index], plan.columns[i],
                                     Fetch(statement, static_cast<int>(i) + 1, plan.columns[i]));
                      read[index] = true;
                  });
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (!read[i]) throw PersistenceError(MissingRowsMessage(concrete, *objects[i]));
}

const RelationalBroker::ClassPlan& RelationalBroker::PlanOf(const ClassMetadata& cls) {
    auto found = plans_.find(&cls);
    if (found != plans_.end()) return found->second;
    ClassPlan plan;
    const auto& tables = StoredTables(cls);
    plan.loadSql = "SELECT T0.Class, T0.UpdateCount" + ColumnList(tables, 0, plan.loadColumns) + " FROM " +
                   JoinedTables(tables, 0) + " WHERE T0.Id = ?";
    plan.countsSql = "SELECT Class, UpdateCount FROM " + tables.front().name + " WHERE Id = ?";
    plan.countSql = "SELECT UpdateCount FROM " + tables.front().name + " WHERE Id = ? AND Class = ?";
    for (const StorageTable& table : tables) {
        TablePlan tablePlan{table.name, ColumnsOf(table), {}};
        std::string names = "Class, Id, UpdateCount";
        std::string marks = "?, ?, ?";
        for (const Column& column : tablePlan.columns) {
            names += ", " + column.name;
            marks += ", ?";
        }
        tablePlan.insertSql = "INSERT INTO " + table.name + " (" + names + ") VALUES (" + marks + ")";
        plan.tables.push_back(std::move(tablePlan));
    }
    return plans_.emplace(&cls, std::move(plan)).first->second;
}

namespace {

// Firebird 3 reads a row at a time under read committed, not a statement at a time. While other
// programs rewrite a row, a read may miss it for a moment, or fail with "no current record for
// fetch operation"; and a read of an object spread over several tables may take one table's row
// from before another program's commit and the next table's from after it. A load is therefore
// read again when it finds nothing, fails that way, or saw the object change: the first table's
// UpdateCount, which every store that writes anything counts up, is read before and after the
// object's rows, and the rows are the object's one state only when both agree with it.
constexpr int kMissedReadAttempts = 3;
constexpr int kChangedReadAttempts = 20;

bool IsNoCurrentRecord(const kv::fb::FirebirdError& error) { return error.HasCode(isc_no_cur_rec); }

// Whether an object read as cls may have rows in more than one table.
bool SpreadOverTables(const ClassMetadata& cls) {
    thread_local std::unordered_map<const ClassMetadata*, bool> known;
    auto found = known.find(&cls);
    if (found != known.end()) return found->second;
    bool spread = cls.tables().size() > 1;
    for (const ClassMetadata* descendant : ClassRegistry::instance().descendantsOf(cls))
        spread = spread || descendant->tables().size() > 1;
    return known.emplace(&cls, spread).first->second;
}

}  // namespace

Object* RelationalBroker::Load(const ClassMetadata& cls, const std::string& id) {
    enum class Outcome { Whole, Missed, Changed };
    const ClassPlan& plan = PlanOf(cls);
    const bool spread = SpreadOverTables(cls);
    int misses = 0;
    int changes = 0;
    // One read; on Whole, loaded holds the object.
    auto readOnce = [&](Handle<Object>& loaded) {
        // The counts before the rows, for every class stored under the Id in the first table.
        std::vector<std::pair<std::string, std::int64_t>> before;
        if (spread) {
            kv::fb::Statement& counts = connector_.CachedStatement(plan.countsSql);
            counts.SetString(0, id);
            counts.Execute();
            while (counts.Fetch()) before.emplace_back(counts.GetString(0), counts.GetInteger(1));
            if (before.empty()) return Outcome::Missed;
        }
        kv::fb::Statement& statement = connector_.CachedStatement(plan.loadSql);
        statement.SetString(0, id);
        statement.Execute();
        // Objects of other classes may share the table and the identifier (the key is Id and Class).
        const ClassMetadata* concrete = nullptr;
        while (!concrete) {
            if (!statement.Fetch()) return Outcome::Missed;
            concrete = ClassRegistry::instance().find(statement.GetString(0));
            if (concrete && !concrete->inheritsFrom(cls)) concrete = nullptr;
        }
        const std::int64_t count = statement.GetInteger(1);
        Handle<Object> object =
            Handle<Object>::Adopt(NewStoredObject(*concrete, id, static_cast<std::int32_t>(count), connector_));
        for (std::size_t i = 0; i < plan.loadColumns.size(); ++i)
            WriteField(*object, plan.loadColumns[i], Fetch(statement, static_cast<int>(i) + 2, plan.loadColumns[i]));
        statement.CloseCursor();
        if (!spread) {
            ReadTables(*object, *concrete, FirstUncoveredTable(cls, *concrete));
            loaded = std::move(object);
            return Outcome::Whole;
        }
        try {
            ReadTables(*object, *concrete, FirstUncoveredTable(cls, *concrete));
        } catch (const ConflictError&) {
            throw;
        } catch (const PersistenceError&) {
            // A row of a later table missed for a moment, as above; or the object is half stored,
            // which the last read reports.
            if (changes + 1 >= kChangedReadAttempts) throw;
            return Outcome::Changed;
        }
        kv::fb::Statement& after = connector_.CachedStatement(plan.countSql);
        after.SetString(0, id);
        after.SetString(1, concrete->name());
        after.Execute();
        const bool stillThere = after.Fetch();
        const bool unchanged = stillThere && after.GetInteger(0) == count;
        after.CloseCursor();
        const auto counted = std::find_if(before.begin(), before.end(),
                                          [&](const auto& entry) { return entry.first == concrete->name(); });
        if (!unchanged || counted == before.end() || counted->second != count) return Outcome::Changed;
        loaded = std::move(object);
        return Outcome::Whole;
    };
    for (;;) {
        try {
            Handle<Object> loaded;
            switch (readOnce(loaded)) {
            case Outcome::Whole: return loaded.Detach();
            case Outcome::Missed:
                if (++misses >= kMissedReadAttempts) return nullptr;
                break;
            case Outcome::Changed:
                if (++changes >= kChangedReadAttempts)
                    throw ConflictError("Retrieve conflict: object " + cls.name() + " \"" + id +
                                        "\" kept being changed by another user while it was read");
                break;
            }
        } catch (const kv::fb::FirebirdError& error) {
            if (!IsNoCurrentRecord(error)) throw;
            if (++misses >= kMissedReadAttempts)
                throw PersistenceError("Object " + cls.name() + " \"" + id +
                                       "\" could not be read while another user changed it: " + error.what());
        }
    }
}

bool RelationalBroker::InsertRows(Object& object) {
    const auto& tables = PlanOf(object.Metadata()).tables;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const TablePlan& table = tables[t];
        kv::fb::Statement& statement = connector_.CachedStatement(table.insertSql);
        statement.SetString(0, object.ClassName());
        statement.SetString(1, object.Id());
        statement.SetInteger(2, 1);
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            Bind(statement, static_cast<int>(i) + 3, ReadField(object, table.columns[i]));
        try {
            statement.Execute();
        } catch (const kv::fb::FirebirdError& error) {
            // Only the first table's key tells that the object is stored already (or is being
            // stored by another program's open transaction); any other failure (a value too long,
            // a column left empty) is the caller's, as Firebird says it.
            if (t == 0 && error.IsDuplicateKey()) return false;
            if (t == 0 && error.IsUpdateConflict()) throw ConflictError(ConflictMessage("Store", object));
            throw;
        }
    }
    SetStoredState(object, 1);
    return true;
}

std::uint64_t RelationalBroker::UpdateRows(Object& object, bool checkCount) {
    const std::int32_t newCount = object.UpdateCount() + 1;
    const bool moved = StoredId(object) != object.Id();
    std::uint64_t mainRows = 0;
    const auto& tables = PlanOf(object.Metadata()).tables;
    std::vector<const Column*> columns;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        columns.clear();
        for (const Column& column : tables[t].columns)
            if (WritesColumn(object, column)) columns.push_back(&column);
        // The first row carries the count that guards the whole store; a later table is written
        // only when it holds a changed column (or the object takes another Id).
        if (t > 0 && columns.empty() && !moved) continue;
        const bool counted = checkCount && t == 0;
        std::string sql = "UPDATE " + tables[t].name + " SET UpdateCount = ?";
        if (moved) sql += ", Id = ?";
        for (const Column* column : columns) sql += ", " + column->name + " = ?";
        sql += counted ? " WHERE Id = ? AND Class = ? AND UpdateCount = ?" : " WHERE Id = ? AND Class = ?";
        kv::fb::Statement& statement = connector_.VariableStatement(sql);
        int index = 0;
        statement.SetInteger(index++, newCount);
        if (moved) statement.SetString(index++, object.Id());
        for (const Column* column : columns) Bind(statement, index++, ReadField(object, *column));
        statement.SetString(index++, StoredId(object));
        statement.SetString(index++, object.ClassName());
        if (counted) statement.SetInteger(index, object.UpdateCount());
        try {
            ExecuteRowWrite(statement, [&] { return ConflictMessage("Store", object); });
        } catch (const kv::fb::FirebirdError& error) {
            if (moved && error.IsDuplicateKey()) throw ConflictError(UsedIdMessage(object));
            throw;
        }
        std::uint64_t rows = statement.RowsAffected();
        if (t == 0) {
            mainRows = rows;
            if (rows == 0) return 0;  // nothing to update below a missing or changed main row
        } else if (rows == 0) {
            // The object's row of a later table is gone while its first row is there.
            throw ConflictError(ConflictMessage("Store", object));
        }
    }
    SetStoredState(object, newCount);
    return mainRows;
}

std::int32_t RelationalBroker::StoredCount(const Object& object) {
    kv::fb::Statement& statement = connector_.CachedStatement(PlanOf(object.Metadata()).countSql);
    statement.SetString(0, object.IsPersistent() ? StoredId(object) : object.Id());
    statement.SetString(1, object.ClassName());
    statement.Execute();
    const std::int32_t count = statement.Fetch() ? static_cast<std::int32_t>(statement.GetInteger(0)) : -1;
    statement.CloseCursor();
    return count;
}

void RelationalBroker::WriteRows(Object& object, ConflictAction conflict) {
    if (!object.IsPersistent() ? InsertRows(object) : UpdateRows(object, true) > 0) return;
    if (conflict == ConflictAction::Fail) throw ConflictError(ConflictMessage("Store", object));
    // Ignore: the object's values win over the row as it is now. Its version moves on from the
    // row's own, never back, so the writer overridden here meets a conflict on its next store.
    const std::int32_t current = StoredCount(object);
    if (current < 0) {
        // The row is gone: it comes back whole.
        if (!InsertRows(object)) throw ConflictError(ConflictMessage("Store", object));
        MarkWhole(object);
        return;
    }
    if (object.IsPersistent())
        SetUpdateCount(object, current);
    else
        SetStoredState(object, current);
    // Changed again since it was just read: another writer is at it right now.
    if (UpdateRows(object, true) == 0) throw ConflictError(ConflictMessage("Store", object));
}

void RelationalBroker::DeleteRows(Object& object, ConflictAction conflict) {
    const auto& tables = StoredTables(object.Metadata());
    kv::fb::Statement& main =
        connector_.CachedStatement("DELETE FROM " + tables.front().name + " WHERE Id = ? AND Class = ? AND UpdateCount = ?");
    main.SetString(0, StoredId(object));
    main.SetString(1, object.ClassName());
    main.SetInteger(2, object.UpdateCount());
    ExecuteRowWrite(main, [&] { return ConflictMessage("Dispose", object); });
    if (main.RowsAffected() == 0 && conflict == ConflictAction::Fail)
        throw ConflictError(ConflictMessage("Dispose", object));
    for (std::size_t t = 0; t < tables.size(); ++t) {
        // Ignore removes whatever rows are left, whatever their version.
        if (t == 0 && conflict == ConflictAction::Fail) continue;
        kv::fb::Statement& statement =
            connector_.CachedStatement("DELETE FROM " + tables[t].name + " WHERE Id = ? AND Class = ?");
        statement.SetString(0, StoredId(object));
        statement.SetString(1, object.ClassName());
        statement.Execute();
    }
}

std::vector<ObjectList::Item> RelationalBroker::ReadLinks(const std::string& linkTable, const std::string& parentClass,
                                                         const std::string& parentId) {
    kv::fb::Statement& statement = connector_.CachedStatement(
        "SELECT ChildClass, ChildId FROM " + linkTable + " WHERE ParentId = ? AND ParentClass = ? ORDER BY SequenceNo");
    statement.SetString(0, parentId);
    statement.SetString(1, parentClass);
    statement.Execute();
    std::vector<ObjectList::Item> items;
    while (statement.Fetch()) items.push_back({statement.GetString(0), statement.GetString(1), nullptr});
    return items;
}

void RelationalBroker::WriteLinks(const std::string& linkTable, const Object& owner,
                                  const std::vector<ObjectList::Item>& items) {
    DeleteLinks(linkTable, owner.ClassName(), owner.Id());
    kv::fb::Statement& statement = connector_.CachedStatement(
        "INSERT INTO " + linkTable +
        " (Id, ParentClass, ParentId, ChildClass, ChildId, SequenceNo) VALUES (?, ?, ?, ?, ?, ?)");
    int sequence = 0;
    for (const ObjectList::Item& item : items) {
        statement.SetString(0, NewGuidId());
        statement.SetString(1, owner.ClassName());
        statement.SetString(2, owner.Id());
        statement.SetString(3, item.object ? item.object->ClassName() : item.className);
        statement.SetString(4, item.object ? RowId(*item.object) : item.id);
        statement.SetInteger(5, ++sequence);
        statement.Execute();
    }
}

void RelationalBroker::DeleteLinks(const std::string& linkTable, const std::string& parentClass,
                                   const std::string& parentId) {
    kv::fb::Statement& statement =
        connector_.CachedStatement("DELETE FROM " + linkTable + " WHERE ParentId = ? AND ParentClass = ?");
    statement.SetString(0, parentId);
    statement.SetString(1, parentClass);
    statement.Execute();
}

void RelationalBroker::RenameReferences(const Object& object, const std::string& oldId) {
    for (const NamingPlace& place : PlacesNaming(object.Metadata())) {
        kv::fb::Statement& statement =
            connector_.CachedStatement("UPDATE " + place.table + " SET " + place.idColumn + " = ? WHERE " +
                                       place.idColumn + " = ? AND " + place.classColumn + " = ?");
        statement.SetString(0, object.Id());
        statement.SetString(1, oldId);
        statement.SetString(2, object.ClassName());
        // A row that names it and that another program holds changed is a conflict like any other.
        ExecuteRowWrite(statement, [&] { return ConflictMessage("Store", object); });
    }
}

namespace {
// The SQL of an object query: every column, or only the identities (Class and Id) of the rows.
std::string QuerySql(const ParsedQuery& query, bool identitiesOnly) {
    const auto& tables = StoredTables(*query.cls);
    std::vector<Column> columns;
    const std::string selected = ColumnList(tables, 0, columns);
    std::string sql = (identitiesOnly ? "SELECT T0.Class, T0.Id" : "SELECT T0.Class, T0.Id, T0.UpdateCount" + selected) +
                      " FROM " + JoinedTables(tables, 0);
    auto aliasOf = [&](const std::string& table) {
        for (std::size_t t = 0; t < tables.size(); ++t)
            if (tables[t].name == table) return Alias(t);
        return Alias(0);
    };
    std::vector<std::string> where;
    if (!query.classFilter.empty()) {
        std::string in = "T0.Class IN (";
        for (std::size_t i = 0; i < query.classFilter.size(); ++i) in += i ? ", ?" : "?";
        where.push_back(in + ")");
    }
    for (const QueryCondition& condition : query.conditions)
        where.push_back(aliasOf(condition.table) + "." + condition.column.name +
                        ConditionSql(condition, EffectiveOp(condition)));
    for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : " WHERE ") + where[i];
    for (std::size_t i = 0; i < query.order.size(); ++i) {
        const QueryOrder& order = query.order[i];
        sql += (i ? ", " : " ORDER BY ") + aliasOf(order.table) + "." + order.column.name;
        if (order.descending) sql += " DESC";
    }
    if (query.maxRows > 0) sql += " ROWS " + std::to_string(query.maxRows);
    return sql;
}
}  // namespace

std::string RelationalBroker::SelectSql(const ParsedQuery& query) { return QuerySql(query, false); }

std::vector<Object*> RelationalBroker::Select(const ParsedQuery& query) {
    const auto& tables = StoredTables(*query.cls);
    std::vector<Column> columns;
    ColumnList(tables, 0, columns);
    // Firebird 3 carries every selected column through a sort: a limited, ordered query (a search
    // listing its first rows) sorts only the identities of the matching rows, and the rows it lists
    // are then read by Id, fifty a statement.
    const bool listed = query.maxRows > 0 && !query.order.empty();
    kv::fb::Statement& statement = connector_.CachedStatement(QuerySql(query, listed));
    int index = 0;
    for (const std::string& className : query.classFilter) statement.SetString(index++, className);
    for (const QueryCondition& condition : query.conditions) {
        QueryCondition::Op op = EffectiveOp(condition);
        if (op == QueryCondition::Op::IsNull || op == QueryCondition::Op::IsNotNull) continue;
        Bind(statement, index++, condition.value);
    }
    statement.Execute();
    if (listed) {
        std::vector<std::pair<const ClassMetadata*, std::string>> identities;
        while (statement.Fetch())
            if (const ClassMetadata* known = ClassRegistry::instance().find(statement.GetString(0)))
                identities.emplace_back(known, statement.GetString(1));
        // In memory already, or read by class, a batch of Ids a statement; a row gone since it was
        // listed is left out.
        std::vector<Handle<Object>> listedObjects(identities.size());
        std::map<const ClassMetadata*, std::vector<std::size_t>> unread;
        for (std::size_t i = 0; i < identities.size(); ++i) {
            const auto& [concrete, id] = identities[i];
            if (Object* cached = connector_.FindCachedExactly(*concrete, id))
                listedObjects[i] = Handle<Object>(cached);
            else
                unread[concrete].push_back(i);
        }
        for (const auto& [concrete, places] : unread) {
            const LaterTables& plan = LaterTablesOf(*concrete, 0);
            std::vector<std::string_view> ids;
            for (const std::size_t place : places) ids.emplace_back(identities[place].second);
            // The first table's UpdateCount follows the columns.
            const int updateCount = static_cast<int>(plan.columns.size()) + 1;
            ReadRowsByIds(connector_, plan.byIdsSql, concrete->name(), concrete->tables().size(), ids,
                          [&](std::size_t index, kv::fb::Statement& rows) {
                              const std::string& id = identities[places[index]].second;
                              Handle<Object> object = Handle<Object>::Adopt(NewStoredObject(
                                  *concrete, id, static_cast<std::int32_t>(rows.GetInteger(updateCount)), connector_));
                              for (std::size_t c = 0; c < plan.columns.size(); ++c)
                                  WriteField(*object, plan.columns[c], Fetch(rows, static_cast<int>(c) + 1, plan.columns[c]));
                              listedObjects[places[index]] = std::move(object);
                          });
        }
        std::vector<Object*> result;
        for (Handle<Object>& object : listedObjects) {
            if (!object) continue;
            if (!connector_.FindCachedExactly(object->Metadata(), object->Id())) FinishLoaded(*object);
            result.push_back(object.Detach());
        }
        return result;
    }
    std::vector<Handle<Object>> loaded;
    // Objects of derived classes still missing the rows of their later tables, by class.
    std::map<const ClassMetadata*, std::vector<Object*>> incomplete;
    std::string className;
    const ClassMetadata* known = nullptr;
    while (statement.Fetch()) {
        std::string id = statement.GetString(1);
        // Rows of a query mostly share one class: its name is looked up when it changes.
        if (std::string rowClass = statement.GetString(0); rowClass != className || !known) {
            className = std::move(rowClass);
            known = ClassRegistry::instance().find(className);
        }
        // A row of a class this program does not know is skipped, as Load skips it.
        if (!known) continue;
        const ClassMetadata& concrete = *known;
        if (Object* cached = connector_.FindCachedExactly(concrete, id)) {
            loaded.emplace_back(cached);
            continue;
        }
        Handle<Object> object = Handle<Object>::Adopt(
            NewStoredObject(concrete, id, static_cast<std::int32_t>(statement.GetInteger(2)), connector_));
        for (std::size_t i = 0; i < columns.size(); ++i)
            WriteField(*object, columns[i], Fetch(statement, static_cast<int>(i) + 3, columns[i]));
        if (FirstUncoveredTable(*query.cls, concrete) < concrete.tables().size())
            incomplete[&concrete].push_back(object.get());
        loaded.push_back(std::move(object));
    }
    statement.CloseCursor();
    for (const auto& [concrete, objects] : incomplete)
        ReadTables(objects, *concrete, FirstUncoveredTable(*query.cls, *concrete));
    for (Handle<Object>& object : loaded)
        if (!connector_.FindCachedExactly(object->Metadata(), object->Id())) FinishLoaded(*object);
    std::vector<Object*> result;
    for (Handle<Object>& object : loaded) result.push_back(object.Detach());
    return result;
}

}  // namespace kv::persistence
