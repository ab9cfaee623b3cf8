#pragma once
// Internals of the schema builder shared by its two source files.
#include <string>
#include <string_view>
#include <vector>

namespace kv::persistence::detail {

std::string Upper(std::string_view text);
bool SameName(std::string_view a, std::string_view b);
// "<PREFIX>_<TABLE>[_<COLUMN>]" in upper case, shortened with a hash when longer than Firebird allows.
std::string ShortName(std::string_view prefix, std::string_view table, std::string_view column);

// One statement of the extra schema, classified so that it can be applied to an existing database.
struct ExtraStatement {
    enum class Kind { Table, Index, Object, ObjectCreateOrAlter };
    Kind kind;
    std::string objectKind;  // PROCEDURE, FUNCTION, ... for Object kinds
    std::string name;
    std::string sql;
    std::vector<std::string> columnDefinitions;  // Table: "Name TYPE ..." of each column
};

// Raises PersistenceError for a statement that is not one of the accepted CREATE statements.
std::vector<ExtraStatement> ParseExtraSchema(std::string_view sql);
inline void CheckExtraSchema(std::string_view sql) { ParseExtraSchema(sql); }

}  // namespace kv::persistence::detail
