#pragma once
// Brokers move objects between memory and a connector's storage, one row per stored class
// level (vertical mapping) and one link row per item of a reference list or parts attribute.
// The base class maps attributes to column values; each connector kind has its own broker.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Persistence/Object.h"

namespace kv::persistence {

class Connector;
class RelationalConnector;
struct ParsedQuery;

// A column value in storage terms.
struct Field {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"  // a scoped enumerator hides no type
    enum class Type { Null, Text, Integer, Float, DateTime, Blob };
#pragma GCC diagnostic pop
    Type type = Type::Null;
    std::string text;
    std::int64_t integer = 0;
    double number = 0;

    static Field Null() { return {}; }
    static Field Text(std::string value) { return {Type::Text, std::move(value), 0, 0}; }
    static Field Blob(std::string value) { return {Type::Blob, std::move(value), 0, 0}; }
    static Field Integer(std::int64_t value) { return {Type::Integer, {}, value, 0}; }
    static Field Float(double value) { return {Type::Float, {}, 0, value}; }
    static Field DateTime(double value) { return {Type::DateTime, {}, 0, value}; }
    bool IsNull() const { return type == Type::Null; }
    bool operator==(const Field&) const = default;
};

// One column of a class table and the attribute (part) it holds.
struct Column {
    enum class Part { Value, ReferenceClass, ReferenceId };
    std::string name;
    const AttributeMetadata* attribute = nullptr;
    Part part = Part::Value;
};

// The attribute columns of a table (after Class, Id and UpdateCount), in declaration order.
std::vector<Column> ColumnsOf(const StorageTable& table);
// The column an attribute compares by in queries: its value column, or XId of a reference.
Column QueryColumnOf(const AttributeMetadata& attribute);
// The storage type of a column value of that kind (Text, Integer, Float, DateTime or Blob).
Field::Type FieldTypeOf(AttributeKind kind);

class Broker {
public:
    virtual ~Broker() = default;

    // The object of class cls or a descendant with that identifier, fully read (hold count 1,
    // persistent, not yet cached, no event run); null when there is none.
    virtual Object* Load(const ClassMetadata& cls, const std::string& id) = 0;
    // Inserts the rows of a new object with every column, or updates a stored object's changed
    // columns (Object::IsAttributeChanged) in the tables that hold them, its first row always (the
    // UpdateCount check and count); sets its UpdateCount. Only a row changed by someone else
    // (another UpdateCount), gone, or already there for a new object is a conflict: ConflictError,
    // or with Ignore the object's changed values win (a row gone comes back whole). Every other
    // failure of storage reaches the caller as storage reports it.
    virtual void WriteRows(Object& object, ConflictAction conflict) = 0;
    // Deletes every row of the object; conflicts as for WriteRows (Ignore deletes what is there).
    virtual void DeleteRows(Object& object, ConflictAction conflict) = 0;
    // Link rows of one owner (its class and stored identifier), in SequenceNo order.
    virtual std::vector<ObjectList::Item> ReadLinks(const std::string& linkTable, const std::string& parentClass,
                                                    const std::string& parentId) = 0;
    // Replaces the link rows of one owner by these items.
    virtual void WriteLinks(const std::string& linkTable, const Object& owner,
                            const std::vector<ObjectList::Item>& items) = 0;
    virtual void DeleteLinks(const std::string& linkTable, const std::string& parentClass,
                             const std::string& parentId) = 0;
    // A stored object took another Id: the rows of other objects that name it by its old Id
    // (reference columns, link rows' children) name its new one.
    virtual void RenameReferences(const Object& object, const std::string& oldId) = 0;
    // The objects an object query selects, each fully read; already cached objects are reused.
    virtual std::vector<Object*> Select(const ParsedQuery& query) = 0;

protected:
    // Where rows may name an object of a class: each reference column pair and link table whose
    // declared class the class is or derives from.
    struct NamingPlace {
        std::string table, classColumn, idColumn;
        bool linkTable = false;
    };
    static std::vector<NamingPlace> PlacesNaming(const ClassMetadata& cls);
    // The Id the rows of an object carry: a stored object's may differ from its Id (SetId) until
    // its next store moves them, so rows that name it stay true meanwhile.
    static const std::string& RowId(const Object& object);
    friend class Object;  // for the conflict message
    static Field ReadField(const Object& object, const Column& column);
    // Whether an update writes the column: a changed attribute's, or any of a new object's.
    static bool WritesColumn(const Object& object, const Column& column);
    static void WriteField(Object& object, const Column& column, Field value);
    // A blank object of a concrete class as read from storage (hold count 1).
    static Object* NewStoredObject(const ClassMetadata& concrete, const std::string& id, std::int32_t updateCount,
                                   Connector& connector);
    static const std::string& StoredId(const Object& object);
    static void SetStoredState(Object& object, std::int32_t updateCount);
    // The row version only, for an object that keeps the Id its rows carry.
    static void SetUpdateCount(Object& object, std::int32_t updateCount);
    // A row that Ignore brings back is written whole: every attribute, every loaded list and
    // every loaded part (and their parts).
    static void MarkWhole(Object& object);
    static std::string ConflictMessage(const char* operation, const Object& object);
    // A stored object given an Id (SetId) that another stored object of its class has.
    static std::string UsedIdMessage(const Object& object);
    // Puts a freshly read object into its connector's cache and runs AfterRetrieve.
    static void FinishLoaded(Object& object);
};

// SQL per class table, bound parameters everywhere.
class RelationalBroker : public Broker {
public:
    explicit RelationalBroker(RelationalConnector& connector) : connector_(connector) {}

    Object* Load(const ClassMetadata& cls, const std::string& id) override;
    void WriteRows(Object& object, ConflictAction conflict) override;
    void DeleteRows(Object& object, ConflictAction conflict) override;
    std::vector<ObjectList::Item> ReadLinks(const std::string& linkTable, const std::string& parentClass,
                                            const std::string& parentId) override;
    void WriteLinks(const std::string& linkTable, const Object& owner,
                    const std::vector<ObjectList::Item>& items) override;
    void DeleteLinks(const std::string& linkTable, const std::string& parentClass,
                     const std::string& parentId) override;
    void RenameReferences(const Object& object, const std::string& oldId) override;
    std::vector<Object*> Select(const ParsedQuery& query) override;

    // The SQL an object query runs (exposed for tests and logs).
    static std::string SelectSql(const ParsedQuery& query);

private:
    // The SQL of one class, worked out on first use.
    struct TablePlan {
        std::string name;
        std::vector<Column> columns;
        std::string insertSql;
    };
    struct ClassPlan {
        std::vector<TablePlan> tables;
        std::vector<Column> loadColumns;  // of every table, after Class and UpdateCount
        std::string loadSql;
        std::string countsSql;  // Class and UpdateCount of every row of an Id in the first table
        std::string countSql;   // UpdateCount of one row (Id, Class) of the first table
    };
    const ClassPlan& PlanOf(const ClassMetadata& cls);
    // The reads of a concrete class's tables from one table on: by Id, and by a batch of Ids.
    struct LaterTables {
        std::vector<Column> columns;  // after Id
        std::string byIdSql;
        std::string byIdsSql;
    };
    const LaterTables& LaterTablesOf(const ClassMetadata& concrete, std::size_t firstTable);

    // False when the object's first row exists already (nothing written then).
    bool InsertRows(Object& object);
    std::uint64_t UpdateRows(Object& object, bool checkCount);
    // The UpdateCount of the object's first row as stored now; -1 when the row is gone.
    std::int32_t StoredCount(const Object& object);
    // Reads the tables from `firstTable` on of a concrete class into object.
    void ReadTables(Object& object, const ClassMetadata& concrete, std::size_t firstTable);
    // The same for objects of one concrete class, a statement per batch of Ids.
    void ReadTables(const std::vector<Object*>& objects, const ClassMetadata& concrete, std::size_t firstTable);

    RelationalConnector& connector_;
    std::unordered_map<const ClassMetadata*, ClassPlan> plans_;
    std::unordered_map<const ClassMetadata*, std::vector<LaterTables>> laterTables_;
};

}  // namespace kv::persistence
