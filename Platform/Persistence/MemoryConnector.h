#pragma once
// The in-memory connector: the same tables, rows, link rows and conflict rules as the relational
// connector, kept in this process only. Used for clones into another store and wherever the
// model must behave as on a connector that is not the relational one.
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
    struct Data {
        std::map<std::string, std::map<std::string, Row>> tables;  // table -> Id -> row
        std::map<std::string, std::vector<LinkRow>> links;        // link table -> rows
    };

    // The stored rows, for tests and for code that changes storage behind the objects' back.
    Data& Storage() { return data_; }

protected:
    void BeginStorageTransaction() override { snapshots_.push_back(data_); }
    void CommitStorageTransaction() override { snapshots_.pop_back(); }
    void RollbackStorageTransaction() override { Restore(); }
    void BeginSavepoint(int) override { snapshots_.push_back(data_); }
    void ReleaseSavepoint(int) override { snapshots_.pop_back(); }
    void RollbackSavepoint(int) override { Restore(); }

private:
    void Restore() {
        data_ = std::move(snapshots_.back());
        snapshots_.pop_back();
    }

    Data data_;
    std::vector<Data> snapshots_;  // one per open transaction level
};

class MemoryBroker : public Broker {
public:
    explicit MemoryBroker(MemoryConnector& connector) : connector_(connector) {}

    Object* Load(const ClassMetadata& cls, const std::string& id) override;
    void WriteRows(Object& object, ConflictAction conflict) override;
    void DeleteRows(Object& object, ConflictAction conflict) override;
    std::vector<ObjectList::Item> ReadLinks(const std::string& linkTable, const std::string& parentId) override;
    void WriteLinks(const std::string& linkTable, const Object& owner,
                    const std::vector<ObjectList::Item>& items) override;
    void DeleteLinks(const std::string& linkTable, const std::string& parentId) override;
    std::vector<Object*> Select(const ParsedQuery& query) override;

private:
    MemoryConnector::Row* FindRow(const std::string& table, const std::string& id);
    void ReadRows(Object& object, const ClassMetadata& concrete);
    void PutRows(Object& object, std::int32_t updateCount);
    void EraseRows(const Object& object);

    MemoryConnector& connector_;
};

}  // namespace kv::persistence
