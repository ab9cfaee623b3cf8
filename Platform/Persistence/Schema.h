#pragma once
// Schema builder (build and evolution): brings a Firebird database up to the registered model.
// Every stored class level gets its table (Class, Id, UpdateCount and the level's columns),
// every reference list and parts attribute its link table, plus the suite tables registered
// with RegisterExtraSchema and the database function ExtractDate. On an existing database only
// what is missing is added (tables, columns, indexes) and string columns the model has widened
// are widened; nothing is dropped or narrowed, so no row is lost.
//
// Column types (SQL dialect 1), which the brokers read and write:
//   Class, Id, XClass, XId, link columns   VARCHAR(64)
//   UpdateCount, SequenceNo, integer       INTEGER
//   boolean                                SMALLINT (0 / 1)
//   string                                 VARCHAR(size)
//   date-time                              TIMESTAMP
//   memo                                   BLOB SUB_TYPE 1 (WIN1252 text)
//   float                                  DOUBLE PRECISION
//   currency                               NUMERIC(18,4): a double in dialect 1, holding the
//                                          amount (ten-thousandths / 10000)
//   blob, graphic                          BLOB SUB_TYPE 0
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Metadata.h"

namespace kv::persistence {

inline constexpr int kIdColumnSize = 64;
inline constexpr int kClassColumnSize = 64;
// Firebird 3 names (tables, columns, indexes) are at most 31 characters.
inline constexpr std::size_t kMaxNameLength = 31;

// The SQL type of the column of a simple attribute (not of references or lists).
std::string ColumnType(const AttributeMetadata& attribute);

struct ColumnDefinition {
    std::string name;
    std::string type;  // e.g. "VARCHAR(40)", "INTEGER"
    bool notNull = false;
};

struct IndexDefinition {
    std::string name;
    std::string column;
};

struct TableDefinition {
    std::string name;
    std::vector<ColumnDefinition> columns;  // in creation order
    std::vector<std::string> primaryKey;    // columns
    std::vector<IndexDefinition> indexes;
};

// Adds SQL the model's own statements rely on beyond the class tables (suite tables, their
// indexes). Each statement must be a CREATE statement: "CREATE TABLE" (on an existing database
// its missing columns are added), "CREATE INDEX", or another "CREATE [OR ALTER] <kind> <name>"
// (run when that object is missing, or always for CREATE OR ALTER). Statements end with ";"
// ("SET TERM" for PSQL bodies). Registered once at start-up, like the classes.
void RegisterExtraSchema(std::string sql);
// The registered extra schema texts, in registration order.
std::vector<std::string> RegisteredExtraSchema();

class SchemaBuilder {
public:
    // The registered model and the registered extra schema.
    SchemaBuilder();
    // Exactly these classes (with their ancestors' columns) and extra schema texts.
    SchemaBuilder(std::vector<const ClassMetadata*> classes, std::vector<std::string> extraSchema);

    // The tables, link tables and indexes the model needs, merged by table name (case-insensitive).
    // Raises PersistenceError when a name is too long or two classes declare one column with
    // different types.
    std::vector<TableDefinition> Tables() const;

    // Creates what is missing and widens string columns; returns one line per change made
    // (empty when the database was already up to date). Commits each change as it goes.
    // A stored column whose kind differs from the model's is kept as it is and reported, and so
    // are the rows of a class whose storage moved (rows of a model class in a table the model no
    // longer stores it in, or lacking their row in one it now does); finding them reads each
    // table that has a Class column once (a grouped count).
    std::vector<std::string> Build(fb::Database& database, fb::Transaction& transaction) const;

    // Compares the database with the model and changes nothing: one line per table, column, index
    // or function that is missing, per column narrower than the model's, per column of another
    // kind and per class whose rows lie where the model no longer stores them. Empty when they
    // agree.
    std::vector<std::string> Check(fb::Database& database, fb::Transaction& transaction) const;

private:
    std::vector<std::string> Walk(fb::Database& database, fb::Transaction& transaction, bool change) const;

    std::vector<const ClassMetadata*> classes_;
    std::vector<std::string> extraSchema_;
};

// The statement that defines the database function ExtractDate (the date part of a time stamp).
const std::string& ExtractDateFunctionSql();

}  // namespace kv::persistence
