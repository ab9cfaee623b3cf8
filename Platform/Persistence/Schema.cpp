/*
 * Turns registered class metadata into table definitions, and holds a process-wide list of extra
 * SQL guarded by a mutex. Tables() goes over each class's storage tables and merges levels that
 * name the same table, ignoring case, into one definition. Each merged table gets the fixed Class,
 * Id and UpdateCount columns plus one or two columns per attribute and its indexes. Link tables
 * follow each class's own tables. Over-long names, and columns declared with clashing types, raise
 * PersistenceError before anything is returned.
 */
#include "Platform/Persistence/Schema.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "Platform/Persistence/SchemaDetail.h"

namespace kv::persistence {

namespace detail {

std::string Upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Every name lookup in this file goes through this, so "Orders" and "ORDERS" are the same table,
// column or index.
bool SameName(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

std::string ShortName(std::string_view prefix, std::string_view table, std::string_view column) {
    std::string name = std::string(prefix) + "_" + std::string(table) + (column.empty() ? "" : "_" + std::string(column));
    // For example "IX" with "ORDERS" and "" gives "IX_ORDERS", 9 characters, which is returned
    // unchanged apart from case.
    if (name.size() <= kMaxNameLength) return Upper(name);
    // FNV-1a of the full name keeps shortened names distinct and stable between runs.
    std::uint32_t hash = 2166136261u;
    for (char c : Upper(name)) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char suffix[10];
    std::snprintf(suffix, sizeof suffix, "_%08X", hash);
    // This keeps 31 - 9 = 22 characters of the name, then adds "_" and eight hex digits, so the
    // result is exactly 31 long; suffix holds those 9 characters plus the terminator.
    return Upper(name.substr(0, kMaxNameLength - 9)) + suffix;
}

}  // namespace detail

using detail::SameName;

namespace {

// The function-local statics exist from their first use, whatever the order in which other files'
// static initializers run.
std::mutex& ExtraSchemaMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& ExtraSchema() {
    static std::vector<std::string> statements;
    return statements;
}

// Names are checked before they are stored, so a bad model fails while Tables() runs.
void CheckName(std::string_view name, std::string_view what) {
    if (name.empty()) throw PersistenceError("The " + std::string(what) + " has no name");
    if (name.size() > kMaxNameLength)
        throw PersistenceError("The " + std::string(what) + " name " + std::string(name) + " is longer than " +
                               std::to_string(kMaxNameLength) + " characters");
}

std::string IdType() { return "VARCHAR(" + std::to_string(kIdColumnSize) + ")"; }
std::string ClassType() { return "VARCHAR(" + std::to_string(kClassColumnSize) + ")"; }

TableDefinition* FindTable(std::vector<TableDefinition>& tables, std::string_view name) {
    for (TableDefinition& table : tables)
        if (SameName(table.name, name)) return &table;
    return nullptr;
}

// A second declaration of a column with the identical type is ignored.
void AddColumn(TableDefinition& table, ColumnDefinition column) {
    CheckName(column.name, "column of table " + table.name);
    for (ColumnDefinition& existing : table.columns) {
        if (!SameName(existing.name, column.name)) continue;
        if (existing.type == column.type) return;
        // Two classes sharing a table may size one string column differently: take the larger.
        if (existing.type.rfind("VARCHAR(", 0) == 0 && column.type.rfind("VARCHAR(", 0) == 0) {
            // stoi stops at ")", so "VARCHAR(80)" yields 80; VARCHAR(40) met by VARCHAR(80)
            // becomes VARCHAR(80), while the reverse order keeps 80.
            if (std::stoi(column.type.substr(8)) > std::stoi(existing.type.substr(8))) existing.type = column.type;
            return;
        }
        // Any other mismatch, such as INTEGER against VARCHAR(40), throws.
        throw PersistenceError("Column " + column.name + " of table " + table.name + " is declared as " +
                               existing.type + " and as " + column.type);
    }
    table.columns.push_back(std::move(column));
}

// A column gets one index, so a second request for that column is dropped, whatever its name.
void AddIndex(TableDefinition& table, std::string column) {
    for (const IndexDefinition& index : table.indexes)
        if (SameName(index.column, column)) return;
    table.indexes.push_back({detail::ShortName("IX", table.name, column), std::move(column)});
}

// The returned reference points into tables and stays valid only until the vector grows. Tables()
// uses it only for columns and indexes before the next table is added.
TableDefinition& ClassTable(std::vector<TableDefinition>& tables, const std::string& name) {
    if (TableDefinition* table = FindTable(tables, name)) return *table;
    CheckName(name, "table");
    TableDefinition table{name, {}, {"Id", "Class"}, {}};
    // The primary key is (Id, Class), so Id alone need not be unique across classes that share the
    // table.
    table.columns = {{"Class", ClassType(), true}, {"Id", IdType(), true}, {"UpdateCount", "INTEGER", false}};
    tables.push_back(std::move(table));
    return tables.back();
}

void AddLinkTable(std::vector<TableDefinition>& tables, const std::string& name) {
    if (FindTable(tables, name)) return;
    CheckName(name, "link table");
    // Link rows are keyed by Id alone and are found through the ParentId and ChildId indexes.
    TableDefinition table{name, {}, {"Id"}, {}};
    table.columns = {{"Id", IdType(), true},           {"ParentClass", ClassType(), false},
                     {"ParentId", IdType(), false},    {"ChildClass", ClassType(), false},
                     {"ChildId", IdType(), false},     {"SequenceNo", "INTEGER", false}};
    AddIndex(table, "ParentId");
    AddIndex(table, "ChildId");
    tables.push_back(std::move(table));
}

}  // namespace

// Reference, References and Parts attributes fall out of the switch and throw, because Tables()
// stores them as id columns or link tables.
std::string ColumnType(const AttributeMetadata& attribute) {
    switch (attribute.kind) {
        case AttributeKind::String: return "VARCHAR(" + std::to_string(attribute.stringSize()) + ")";
        case AttributeKind::Integer: return "INTEGER";
        case AttributeKind::Boolean: return "SMALLINT";
        case AttributeKind::DateTime: return "TIMESTAMP";
        case AttributeKind::Memo: return "BLOB SUB_TYPE 1";
        case AttributeKind::Float: return "DOUBLE PRECISION";
        case AttributeKind::Currency: return "NUMERIC(18,4)";
        case AttributeKind::Blob:
        case AttributeKind::Graphic: return "BLOB SUB_TYPE 0";
        case AttributeKind::Reference:
        case AttributeKind::References:
        case AttributeKind::Parts: break;
    }
    throw PersistenceError("Attribute " + attribute.name + " of kind " + kindName(attribute.kind) +
                           " has no column of its own");
}

void RegisterExtraSchema(std::string sql) {
    // The SQL is parsed before the lock is taken, so a rejected statement throws and is never
    // stored.
    detail::CheckExtraSchema(sql);
    std::lock_guard lock(ExtraSchemaMutex());
    ExtraSchema().push_back(std::move(sql));
}

std::vector<std::string> RegisteredExtraSchema() {
    std::lock_guard lock(ExtraSchemaMutex());
    // Returns a copy, so callers can read it without holding the lock.
    return ExtraSchema();
}

// This takes a snapshot, so extra schema registered after construction is not seen.
SchemaBuilder::SchemaBuilder() : SchemaBuilder(ClassRegistry::instance().all(), RegisteredExtraSchema()) {}

SchemaBuilder::SchemaBuilder(std::vector<const ClassMetadata*> classes, std::vector<std::string> extraSchema)
    : classes_(std::move(classes)), extraSchema_(std::move(extraSchema)) {}

std::vector<TableDefinition> SchemaBuilder::Tables() const {
    std::vector<TableDefinition> tables;
    for (const ClassMetadata* cls : classes_) {
        for (const StorageTable& storage : cls->tables()) {
            TableDefinition& table = ClassTable(tables, storage.name);
            for (const AttributeMetadata* attribute : storage.attributes) {
                // A reference becomes a class column and an id column, and only the id column is
                // indexed.
                if (attribute->kind == AttributeKind::Reference) {
                    AddColumn(table, {attribute->classColumn(), ClassType(), false});
                    AddColumn(table, {attribute->idColumn(), IdType(), false});
                    if (attribute->indexed) AddIndex(table, attribute->idColumn());
                } else {
                    AddColumn(table, {attribute->columnName, ColumnType(*attribute), false});
                    if (attribute->indexed) AddIndex(table, attribute->columnName);
                }
            }
        }
        // A link table already added by another class is skipped.
        for (const LinkTable& link : cls->linkTables()) AddLinkTable(tables, link.name);
    }
    return tables;
}

const std::string& ExtractDateFunctionSql() {
    // Date arithmetic instead of concatenating year, month and day, which breaks for year 1.
    static const std::string sql =
        "CREATE FUNCTION ExtractDate (p TIMESTAMP) RETURNS TIMESTAMP AS\n"
        "BEGIN\n"
        "  RETURN DATEADD(DATEDIFF(DAY FROM CAST('1900-01-01' AS TIMESTAMP) TO p) DAY TO CAST('1900-01-01' AS "
        "TIMESTAMP));\n"
        "END";
    return sql;
}

}  // namespace kv::persistence
