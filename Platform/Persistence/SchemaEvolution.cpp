// Applying the model's schema to a database: reads what the database has from its system tables
// and creates only what is missing, so an upgrade keeps every row.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "Platform/Persistence/Schema.h"
#include "Platform/Persistence/SchemaDetail.h"

namespace kv::persistence {

using detail::Upper;

namespace detail {

namespace {

// Identifiers and single punctuation characters of a comment-free statement; quoted texts are
// one token each.
std::vector<std::string> Tokens(std::string_view sql) {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
            std::size_t j = i;
            while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_' || sql[j] == '$'))
                ++j;
            tokens.emplace_back(sql.substr(i, j - i));
            i = j;
        } else if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < sql.size() && sql[j] != c) ++j;
            tokens.emplace_back(sql.substr(i, j + 1 - i));
            i = j + 1;
        } else {
            tokens.emplace_back(1, c);
            ++i;
        }
    }
    return tokens;
}

std::string Trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// The column definitions between the outer parentheses of CREATE TABLE, without constraints.
std::vector<std::string> ColumnDefinitions(std::string_view sql) {
    std::vector<std::string> columns;
    const std::size_t open = sql.find('(');
    if (open == std::string_view::npos) return columns;
    int depth = 0;
    std::size_t start = open + 1;
    char quote = 0;
    auto take = [&](std::size_t end) {
        std::string definition = Trimmed(sql.substr(start, end - start));
        const std::vector<std::string> tokens = Tokens(definition);
        static const std::set<std::string> constraintWords = {"CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK"};
        if (!tokens.empty() && !constraintWords.count(Upper(tokens[0]))) columns.push_back(std::move(definition));
    };
    for (std::size_t i = open + 1; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth-- == 0) {
                take(i);
                break;
            }
        } else if (c == ',' && depth == 0) {
            take(i);
            start = i + 1;
        }
    }
    return columns;
}

[[noreturn]] void Reject(const std::string& sql, const std::string& why) {
    const std::string firstLine = sql.substr(0, sql.find('\n'));
    throw PersistenceError("Extra schema statement " + why + ": " + firstLine);
}

}  // namespace

std::vector<ExtraStatement> ParseExtraSchema(std::string_view script) {
    static const std::set<std::string> objectKinds = {"PROCEDURE", "FUNCTION",  "TRIGGER",   "VIEW",
                                                      "GENERATOR", "SEQUENCE", "EXCEPTION", "DOMAIN"};
    std::vector<ExtraStatement> statements;
    for (std::string& sql : fb::ScriptRunner::Split(script)) {
        const std::string plain = fb::WithoutComments(sql);
        const std::vector<std::string> tokens = Tokens(plain);
        auto word = [&](std::size_t i) { return i < tokens.size() ? Upper(tokens[i]) : std::string(); };
        if (word(0) != "CREATE") Reject(sql, "is not a CREATE statement");
        ExtraStatement statement{};
        if (word(1) == "TABLE") {
            statement.kind = ExtraStatement::Kind::Table;
            statement.name = word(2);
            statement.columnDefinitions = ColumnDefinitions(plain);
        } else if (word(1) == "OR" && word(2) == "ALTER" && objectKinds.count(word(3))) {
            statement.kind = ExtraStatement::Kind::ObjectCreateOrAlter;
            statement.objectKind = word(3);
            statement.name = word(4);
        } else if (objectKinds.count(word(1))) {
            statement.kind = ExtraStatement::Kind::Object;
            statement.objectKind = word(1);
            statement.name = word(2);
        } else {
            std::size_t at = 1;
            static const std::set<std::string> indexOptions = {"UNIQUE", "ASC", "ASCENDING", "DESC", "DESCENDING"};
            while (indexOptions.count(word(at))) ++at;
            if (word(at) != "INDEX") Reject(sql, "creates nothing the schema builder can keep up to date");
            statement.kind = ExtraStatement::Kind::Index;
            statement.name = word(at + 1);
        }
        if (statement.name.empty() || !(std::isalpha(static_cast<unsigned char>(statement.name[0])) || statement.name[0] == '_'))
            Reject(sql, "names no object");
        statement.sql = std::move(sql);
        statements.push_back(std::move(statement));
    }
    return statements;
}

}  // namespace detail

namespace {

// RDB$FIELD_TYPE codes of the column types the builder makes.
constexpr int kSmallintFieldType = 7;
constexpr int kIntegerFieldType = 8;
constexpr int kDoubleFieldType = 27;  // also NUMERIC(18,4) in dialect 1
constexpr int kTimestampFieldType = 35;
constexpr int kVaryingFieldType = 37;  // VARCHAR
constexpr int kBlobFieldType = 261;

struct ExistingColumn {
    int fieldType = 0;
    int characterLength = 0;
    int subType = 0;
    bool known = false;  // read from the database, not only noted as just created
};

// The column type of a type the builder makes, as the database describes it: field type and, for
// blobs, the sub type. Zero field type for a type text the builder does not make.
std::pair<int, int> StoredKind(const std::string& type) {
    if (type.rfind("VARCHAR(", 0) == 0) return {kVaryingFieldType, 0};
    if (type == "INTEGER") return {kIntegerFieldType, 0};
    if (type == "SMALLINT") return {kSmallintFieldType, 0};
    if (type == "TIMESTAMP") return {kTimestampFieldType, 0};
    if (type == "DOUBLE PRECISION" || type.rfind("NUMERIC(", 0) == 0) return {kDoubleFieldType, 0};
    if (type == "BLOB SUB_TYPE 1") return {kBlobFieldType, 1};
    if (type == "BLOB SUB_TYPE 0") return {kBlobFieldType, 0};
    return {0, 0};
}

std::string DescribeExisting(const ExistingColumn& column) {
    switch (column.fieldType) {
        case kVaryingFieldType: return "VARCHAR(" + std::to_string(column.characterLength) + ")";
        case 14: return "CHAR(" + std::to_string(column.characterLength) + ")";
        case kSmallintFieldType: return "SMALLINT";
        case kIntegerFieldType: return "INTEGER";
        case 16: return "BIGINT";
        case 10: return "FLOAT";
        case kDoubleFieldType: return "DOUBLE PRECISION";
        case kTimestampFieldType: return "TIMESTAMP";
        case 12: return "DATE";
        case 13: return "TIME";
        case kBlobFieldType: return "BLOB SUB_TYPE " + std::to_string(column.subType);
        default: return "type " + std::to_string(column.fieldType);
    }
}

// A stored column whose kind differs from the model's: the builder never converts rows itself.
bool KindDiffers(const ExistingColumn& existing, const std::string& modelType) {
    if (!existing.known) return false;
    const auto [fieldType, subType] = StoredKind(modelType);
    if (fieldType == 0) return false;
    return existing.fieldType != fieldType || (fieldType == kBlobFieldType && existing.subType != subType);
}

// What the database holds, by upper-case name.
struct DatabaseSchema {
    std::set<std::string> tables;
    std::map<std::string, std::map<std::string, ExistingColumn>> columns;
    std::map<std::string, std::set<std::string>> indexedColumns;  // first column of every index
    std::set<std::string> indexes;
};

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

DatabaseSchema ReadSchema(fb::Database& database, fb::Transaction& transaction) {
    DatabaseSchema schema;
    fb::Statement st(database, transaction);
    st.Prepare("select rdb$relation_name from rdb$relations where coalesce(rdb$system_flag, 0) = 0");
    st.Execute();
    while (st.Fetch()) schema.tables.insert(TrimRight(st.GetString(0)));

    st.Prepare(
        "select rf.rdb$relation_name, rf.rdb$field_name, f.rdb$field_type, f.rdb$character_length, "
        "f.rdb$field_sub_type "
        "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        "where coalesce(rf.rdb$system_flag, 0) = 0");
    st.Execute();
    while (st.Fetch()) {
        schema.columns[TrimRight(st.GetString(0))][TrimRight(st.GetString(1))] = {
            static_cast<int>(st.GetInteger(2)), static_cast<int>(st.GetInteger(3)), static_cast<int>(st.GetInteger(4)),
            true};
    }

    st.Prepare(
        "select i.rdb$index_name, i.rdb$relation_name, s.rdb$field_name from rdb$indices i "
        "left join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name and s.rdb$field_position = 0");
    st.Execute();
    while (st.Fetch()) {
        schema.indexes.insert(TrimRight(st.GetString(0)));
        if (!st.IsNull(2)) schema.indexedColumns[TrimRight(st.GetString(1))].insert(TrimRight(st.GetString(2)));
    }
    return schema;
}

bool ObjectExists(fb::Database& database, fb::Transaction& transaction, const std::string& kind,
                  const std::string& name) {
    static const std::map<std::string, std::pair<const char*, const char*>> catalog = {
        {"PROCEDURE", {"rdb$procedures", "rdb$procedure_name"}},
        {"FUNCTION", {"rdb$functions", "rdb$function_name"}},
        {"TRIGGER", {"rdb$triggers", "rdb$trigger_name"}},
        {"VIEW", {"rdb$relations", "rdb$relation_name"}},
        {"GENERATOR", {"rdb$generators", "rdb$generator_name"}},
        {"SEQUENCE", {"rdb$generators", "rdb$generator_name"}},
        {"EXCEPTION", {"rdb$exceptions", "rdb$exception_name"}},
        {"DOMAIN", {"rdb$fields", "rdb$field_name"}},
    };
    const auto& [table, column] = catalog.at(kind);
    fb::Statement st(database, transaction);
    st.Prepare(std::string("select count(*) from ") + table + " where " + column + " = ?");
    st.SetString(0, Upper(name));
    st.Execute();
    return st.Fetch() && st.GetInteger(0) > 0;
}

std::string ColumnSql(const ColumnDefinition& column) {
    return column.name + " " + column.type + (column.notNull ? " NOT NULL" : "");
}

std::string CreateTableSql(const TableDefinition& table) {
    std::string sql = "CREATE TABLE " + table.name + " (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) sql += (i ? ", " : "") + ColumnSql(table.columns[i]);
    if (!table.primaryKey.empty()) {
        sql += ", CONSTRAINT " + detail::ShortName("PK", table.name, "") + " PRIMARY KEY (";
        for (std::size_t i = 0; i < table.primaryKey.size(); ++i) sql += (i ? ", " : "") + table.primaryKey[i];
        sql += ")";
    }
    return sql + ")";
}

int VarcharSize(const std::string& type) {
    return type.rfind("VARCHAR(", 0) == 0 ? std::stoi(type.substr(8)) : 0;
}

// A name the statement below may use as it is (dialect 1 has no quoted identifiers).
bool PlainName(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) return false;
    return true;
}

std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

std::string TablesPhrase(const std::vector<std::string>& names) {
    if (names.empty()) return "no table";
    return (names.size() == 1 ? "table " : "tables ") + Listed(names);
}

// Classes whose rows lie where the model no longer stores them: rows of a model class in a table
// that is not one of the class's tables (its storage was renamed, or moved into its parent's
// table), or missing from one of its tables (it moved out of its parent's table into one of its
// own). Read from the Class column of every table shaped like a class table (Class and Id), one
// grouped count per table, so an upgrade reads each table once; tables created by this run are
// empty and skipped. Rows of classes the model does not know are left to the programs that do.
std::vector<std::string> MovedStorage(fb::Database& database, fb::Transaction& transaction,
                                      const std::vector<const ClassMetadata*>& classes, const DatabaseSchema& schema,
                                      const std::set<std::string>& created, bool change) {
    // Every class's tables as the model names them.
    std::map<std::string, std::vector<std::string>> modelTables;
    for (const ClassMetadata* cls : classes) {
        std::vector<std::string>& names = modelTables[cls->name()];
        for (const StorageTable& table : cls->tables()) names.push_back(table.name);
    }
    std::vector<std::string> scanned;
    for (const std::string& table : schema.tables) {
        auto columns = schema.columns.find(table);
        if (columns == schema.columns.end() || created.count(table) || !PlainName(table)) continue;
        if (columns->second.count("CLASS") && columns->second.count("ID")) scanned.push_back(table);
    }
    // Rows per class and table (upper-case table names).
    std::map<std::string, std::map<std::string, std::int64_t>> stored;
    constexpr std::size_t kTablesPerStatement = 50;
    for (std::size_t first = 0; first < scanned.size(); first += kTablesPerStatement) {
        std::string sql;
        for (std::size_t i = first; i < std::min(scanned.size(), first + kTablesPerStatement); ++i)
            sql += std::string(i == first ? "" : " UNION ALL ") + "SELECT CAST('" + scanned[i] +
                   "' AS VARCHAR(31)), Class, COUNT(*) FROM " + scanned[i] + " GROUP BY Class";
        fb::Statement st(database, transaction);
        st.Prepare(sql);
        st.Execute();
        while (st.Fetch()) {
            if (st.IsNull(1)) continue;
            const std::string className = st.GetString(1);
            if (modelTables.count(className)) stored[className][TrimRight(st.GetString(0))] = st.GetInteger(2);
        }
    }

    std::vector<std::string> reports;
    for (const auto& [className, rows] : stored) {
        const std::vector<std::string>& model = modelTables[className];
        std::int64_t most = 0;
        for (const auto& [table, count] : rows) most = std::max(most, count);
        std::vector<std::string> old;    // tables of the class's rows the model does not store it in
        std::vector<std::string> lacking;  // tables of the model that lack rows the class has elsewhere
        for (const auto& [table, count] : rows) {
            const bool mapped = std::any_of(model.begin(), model.end(),
                                            [&](const std::string& name) { return Upper(name) == table; });
            if (!mapped) old.push_back(table);
        }
        for (const std::string& name : model) {
            auto found = rows.find(Upper(name));
            if ((found == rows.end() ? 0 : found->second) < most) lacking.push_back(name);
        }
        if (old.empty() && lacking.empty()) continue;
        std::string report;
        if (!old.empty()) {
            report = "Rows of class " + className + " stay in " + TablesPhrase(old) + "; the model now stores " +
                     className + " in " + TablesPhrase(lacking.empty() ? model : lacking);
        } else {
            std::vector<std::string> holding;
            for (const auto& [table, count] : rows)
                if (count == most) holding.push_back(table);
            report = "Rows of class " + className + " in " + TablesPhrase(holding) + " have no row in " +
                     TablesPhrase(lacking) + ", where the model now stores " + className + " too";
        }
        reports.push_back(report + (change ? " (they are left as they are)" : ""));
    }
    return reports;
}

}  // namespace

std::vector<std::string> SchemaBuilder::Build(fb::Database& database, fb::Transaction& transaction) const {
    return Walk(database, transaction, true);
}

std::vector<std::string> SchemaBuilder::Check(fb::Database& database, fb::Transaction& transaction) const {
    return Walk(database, transaction, false);
}

std::vector<std::string> SchemaBuilder::Walk(fb::Database& database, fb::Transaction& transaction, bool change) const {
    // Everything is checked before the first change, so a faulty model changes nothing.
    const std::vector<TableDefinition> tables = Tables();
    std::vector<detail::ExtraStatement> extras;
    for (const std::string& text : extraSchema_) {
        std::vector<detail::ExtraStatement> parsed = detail::ParseExtraSchema(text);
        extras.insert(extras.end(), parsed.begin(), parsed.end());
    }

    // Building reports what it did; checking what is missing or different, and changes nothing.
    std::vector<std::string> changes;
    auto apply = [&](const std::string& sql, const std::string& done, const std::string& missing) {
        if (!change) {
            changes.push_back(missing);
            return;
        }
        database.ExecuteImmediate(transaction, sql);
        // Later statements (indexes, columns of new tables) need the change committed.
        transaction.CommitRetaining();
        changes.push_back(done);
    };
    DatabaseSchema schema = ReadSchema(database, transaction);
    auto createIndex = [&](const std::string& table, const IndexDefinition& index) {
        const std::string key = Upper(table);
        if (schema.indexedColumns[key].count(Upper(index.column)) || schema.indexes.count(Upper(index.name))) return;
        const std::string what = index.name + " on " + table + " (" + index.column + ")";
        apply("CREATE INDEX " + index.name + " ON " + table + " (" + index.column + ")", "Created index " + what,
              "Missing index " + what);
        schema.indexes.insert(Upper(index.name));
        schema.indexedColumns[key].insert(Upper(index.column));
    };

    std::set<std::string> created;
    for (const TableDefinition& table : tables) {
        const std::string key = Upper(table.name);
        if (!schema.tables.count(key)) {
            apply(CreateTableSql(table), "Created table " + table.name, "Missing table " + table.name);
            schema.tables.insert(key);
            created.insert(key);
            // A suite table of the same name that follows must see these columns as present.
            for (const ColumnDefinition& column : table.columns) schema.columns[key][Upper(column.name)] = {};
            // The primary key's index starts with its first column.
            if (!table.primaryKey.empty()) schema.indexedColumns[key].insert(Upper(table.primaryKey.front()));
        } else {
            auto& existing = schema.columns[key];
            for (const ColumnDefinition& column : table.columns) {
                auto found = existing.find(Upper(column.name));
                const std::string name = table.name + "." + column.name;
                if (found == existing.end()) {
                    // An added column starts empty in every existing row, so it cannot be NOT NULL.
                    apply("ALTER TABLE " + table.name + " ADD " + column.name + " " + column.type,
                          "Added column " + name + " " + column.type, "Missing column " + name + " " + column.type);
                } else if (KindDiffers(found->second, column.type)) {
                    // Converting stored values is a decision for people, not for an upgrade.
                    changes.push_back((change ? "Kept column " + name + " as " : "Column " + name + " is ") +
                                      DescribeExisting(found->second) + "; the model has " + column.type +
                                      (change ? " (its rows are left as they are)" : ""));
                } else if (found->second.fieldType == kVaryingFieldType &&
                           found->second.characterLength < VarcharSize(column.type)) {
                    apply("ALTER TABLE " + table.name + " ALTER COLUMN " + column.name + " TYPE " + column.type,
                          "Widened column " + name + " to " + column.type,
                          "Column " + name + " is " + DescribeExisting(found->second) + "; the model has " + column.type);
                }
            }
        }
        for (const IndexDefinition& index : table.indexes) createIndex(table.name, index);
    }
    // Moving rows between tables is a decision for people, as converting a column is.
    for (std::string& report : MovedStorage(database, transaction, classes_, schema, created, change))
        changes.push_back(std::move(report));

    for (const detail::ExtraStatement& extra : extras) {
        switch (extra.kind) {
            case detail::ExtraStatement::Kind::Table:
                if (!schema.tables.count(extra.name)) {
                    apply(extra.sql, "Created table " + extra.name, "Missing table " + extra.name);
                    schema.tables.insert(extra.name);
                    for (const std::string& definition : extra.columnDefinitions)
                        schema.columns[extra.name][Upper(definition.substr(0, definition.find_first_of(" \t\r\n")))] = {};
                    break;
                }
                for (const std::string& definition : extra.columnDefinitions) {
                    const std::string column = definition.substr(0, definition.find_first_of(" \t\r\n"));
                    auto& existing = schema.columns[extra.name];
                    if (existing.count(Upper(column))) continue;
                    apply("ALTER TABLE " + extra.name + " ADD " + definition, "Added column " + extra.name + "." + column,
                          "Missing column " + extra.name + "." + column);
                    existing[Upper(column)] = {};
                }
                break;
            case detail::ExtraStatement::Kind::Index:
                if (!schema.indexes.count(extra.name)) {
                    apply(extra.sql, "Created index " + extra.name, "Missing index " + extra.name);
                    schema.indexes.insert(extra.name);
                }
                break;
            case detail::ExtraStatement::Kind::Object:
            case detail::ExtraStatement::Kind::ObjectCreateOrAlter: {
                const bool exists = ObjectExists(database, transaction, extra.objectKind, extra.name);
                if (!exists) {
                    apply(extra.sql, "Created " + extra.objectKind + " " + extra.name,
                          "Missing " + extra.objectKind + " " + extra.name);
                } else if (change && extra.kind == detail::ExtraStatement::Kind::ObjectCreateOrAlter) {
                    // Keeps a changed body current; not reported, as it usually changes nothing.
                    database.ExecuteImmediate(transaction, extra.sql);
                    transaction.CommitRetaining();
                }
                break;
            }
        }
    }

    if (!ObjectExists(database, transaction, "FUNCTION", "ExtractDate"))
        apply(ExtractDateFunctionSql(), "Created function ExtractDate", "Missing function ExtractDate");
    return changes;
}

}  // namespace kv::persistence
