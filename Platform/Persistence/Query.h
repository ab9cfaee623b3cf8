#pragma once
// Object queries: "select * from TClass [where Attr op :Param|literal [and ...]] [order by Attr
// [asc|desc][, ...]]". Operators: = <> != < <= > >= like, "starting with" (the text's start, taken
// literally; unlike like with a parameter, the database answers it through an index on the
// attribute) and "is [not] null". An attribute may
// be written as Attr (a reference compares by the referenced identifier), Attr.Id, or the
// pseudo-attributes Id and Class. Objects of classes derived from TClass are included. Values
// always travel as bound parameters, never as SQL text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Persistence/Broker.h"

namespace kv::persistence {

struct QueryCondition {
    enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Like, StartingWith, IsNull, IsNotNull };
    std::string table;                          // table holding the column
    Column column;                              // attribute null for the pseudo-attributes
    AttributeKind kind = AttributeKind::String; // how values are converted for the column
    Op op = Op::Equal;
    std::string parameter;                      // ":Name" without the colon, or empty for a literal
    Field value;                                // the literal, or the bound parameter's value
    bool bound = false;
};

struct QueryOrder {
    std::string table;
    Column column;
    bool descending = false;
};

struct ParsedQuery {
    const ClassMetadata* cls = nullptr;
    std::vector<QueryCondition> conditions;
    std::vector<QueryOrder> order;
    // Class names a row's Class must be one of (empty: every row of the main table qualifies).
    std::vector<std::string> classFilter;
    // At most this many objects, the first in query order (0: no limit).
    std::size_t maxRows = 0;
};

// Parses a query against the registered classes; PersistenceError names what is wrong.
ParsedQuery ParseObjectQuery(std::string_view command);
// Converts a parameter value to the storage value of a column of that kind.
Field ToField(AttributeKind kind, const AttributeValue& value);

class Query {
public:
    explicit Query(std::string_view command, Connector* connector = nullptr);

    void SetParam(std::string_view name, const AttributeValue& value);
    // Selects only the first rows objects in query order (0, the default, selects all). The
    // database stops reading there, so a wide search costs no more than a narrow one.
    void SetMaxRows(std::size_t rows) { parsed_.maxRows = rows; }
    // The selected objects in query order; the returned handles own their holds.
    std::vector<Handle<Object>> Open();
    template <class T>
    std::vector<Handle<T>> OpenAs() {
        std::vector<Handle<T>> result;
        for (Handle<Object>& object : Open()) result.push_back(Handle<T>::Adopt(static_cast<T*>(object.Detach())));
        return result;
    }
    // The SQL text the relational connector runs for this query.
    std::string Sql() const;
    const ParsedQuery& Parsed() const { return parsed_; }

private:
    Connector& connector_;
    ParsedQuery parsed_;
};

}  // namespace kv::persistence
