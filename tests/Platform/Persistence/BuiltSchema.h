#pragma once
// A database file already holding a schema, for tests that need the model's tables but not the
// seconds it takes to create some 300 of them. Each distinct schema is built once per CTest run
// (tests/fixtures/RunCachedFile.h) and every test copies the closed file. The file is always built
// by the embedded engine: the server pass opens the copies through its server, which runs as the
// same user.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Schema.h"
#include "tests/Platform/Firebird/TempDatabase.h"
#include "tests/fixtures/RunCachedFile.h"

namespace kv::persistence::testing {

namespace detail {

// Everything the builder's result depends on, as text: two schemas with the same text build the
// same database.
inline std::string SchemaText(const std::vector<const ClassMetadata*>& classes, const std::vector<std::string>& extra) {
    std::ostringstream text;
    for (const TableDefinition& table : SchemaBuilder(classes, extra).Tables()) {
        text << "T " << table.name << '\n';
        for (const ColumnDefinition& column : table.columns)
            text << " C " << column.name << ' ' << column.type << (column.notNull ? " NOT NULL" : "") << '\n';
        for (const std::string& key : table.primaryKey) text << " K " << key << '\n';
        for (const IndexDefinition& index : table.indexes) text << " I " << index.name << ' ' << index.column << '\n';
    }
    for (const std::string& sql : extra) text << "X " << sql << '\n';
    text << "F " << ExtractDateFunctionSql() << '\n';
    return text.str();
}

inline void BuildInto(const std::filesystem::path& file, const std::vector<const ClassMetadata*>& classes,
                      const std::vector<std::string>& extra) {
    kv::fb::testing::PointEngineAtTempFolder();
    kv::fb::Database database(kv::fb::ConnectionSettings{file.string(), "", ""});
    database.Create();
    {
        kv::fb::Transaction transaction(database);
        transaction.Start();
        SchemaBuilder(classes, extra).Build(database, transaction);
        if (transaction.InTransaction()) transaction.Commit();
    }
    database.Close();
}

}  // namespace detail

// Puts at `file` (which must not exist) a database holding exactly what SchemaBuilder(classes,
// extra).Build makes on a new database.
inline void CopyBuiltSchema(const std::filesystem::path& file, const std::vector<const ClassMetadata*>& classes,
                            const std::vector<std::string>& extra) {
    const std::string text = detail::SchemaText(classes, extra);
    std::ostringstream name;
    name << "schema-" << std::hex << std::hash<std::string>{}(text) << '-' << std::dec << text.size() << ".fdb";
    kv::testing::CopyRunCachedFile(
        name.str(), [&](const std::filesystem::path& path) { detail::BuildInto(path, classes, extra); }, file);
}

// The registered model and its extra schema, as SchemaBuilder() builds it.
inline void CopyBuiltSchema(const std::filesystem::path& file) {
    CopyBuiltSchema(file, ClassRegistry::instance().all(), RegisteredExtraSchema());
}

}  // namespace kv::persistence::testing
