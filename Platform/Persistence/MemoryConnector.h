#pragma once
// The in-memory connector: the same tables, rows, link rows and conflict rules as the relational
// connector, kept in this process only. Used for clones into another store and wherever the
// model must behave as on a connector that is not the relational one.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/Persistence/Broker.h"
#include "Platform/Persistence/Connector.h"

namespace kv::persistence {

class MemoryConnector : public Connector {
public:
    MemoryConnector();

    ConnectorKind Kind() const override { return ConnectorKind::Memory; }
    std::string ConnectorClassName() const override { return "TMemoryConnector"; }

    struct Row {
        std::string className;
        std::int32_t updateCount = 0;
        std::map<std::string, Field> values;  // by column name
    };
    struct LinkRow {
        std::string id, parentClass, parentId, childClass, childId;
        int sequenceNo = 0;
    };
    // A table's rows by Id; objects of different classes sharing a table may share an Id (the key
    // is Id and Class), so one Id may hold several rows.
    using Rows = std::multimap<std::string, Row>;
    struct Data {
        std::map<std::string, Rows> tables;                        // table -> Id -> rows
        std::map<std::string, std::vector<LinkRow>> links;        // link table -> rows
    };

    // The stored rows, for tests and for code that changes storage behind the objects' back.
    Data& Storage() { return data_; }
    // Registers how to take back one change of the storage, for the open transaction level.
    void RecordUndo(std::function<void()> undo) {
        if (!undo_.empty()) undo_.back().push_back(std::move(undo));
    }

protected:
    void BeginStorageTransaction() override { undo_.emplace_back(); }
    void CommitStorageTransaction() override { EndLevel(); }
    void RollbackStorageTransaction() override { UndoLevel(); }
    void BeginSavepoint(int) override { undo_.emplace_back(); }
    void ReleaseSavepoint(int) override { EndLevel(); }
    void RollbackSavepoint(int) override { UndoLevel(); }

private:
    // A committed inner level's changes can still be undone by its enclosing level.
    void EndLevel();
    void UndoLevel();

    Data data_;
    std::vector<std::vector<std::function<void()>>> undo_;  // one list per open level
};

class MemoryBroker : public Broker {
public:
    explicit MemoryBroker(MemoryConnector& connector) : connector_(connector) {}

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

private:
    // The row of that Id whose class is className (or, with an empty className, inherits from cls).
    MemoryConnector::Row* FindRow(const std::string& table, const std::string& id, const std::string& className);
    MemoryConnector::Row* FindRowOf(const std::string& table, const std::string& id, const ClassMetadata& cls);
    void ReadRows(Object& object, const ClassMetadata& concrete);
    // Writes the changed columns (or every column) of the object's rows.
    void PutRows(Object& object, std::int32_t updateCount, bool everyColumn);
    void EraseRows(const Object& object);

    MemoryConnector& connector_;
};

}  // namespace kv::persistence
