/*
 * Each parameterised persistence test gets one Backdoor, which owns the connector it hands out.
 * BothConnectors::SetUp registers the test model and then builds a Firebird or memory backdoor
 * from the test parameter, and TearDown frees it. Tests store and load objects through connector()
 * and check or change the rows beneath through the same backdoor. The Firebird backdoor reads with
 * SQL in the connector's read transaction and writes in a transaction of its own that it commits.
 * The memory backdoor edits the connector's storage in place. Both give "<no row>" for a missing
 * row and list links in the same order, so one test body can run against either.
 */
#pragma once
// Runs a test against both connector kinds: a real embedded Firebird database in a temporary
// folder (tables made by the schema builder) and the in-memory connector. The "backdoor" reaches
// the stored rows directly, the way another program or another statement would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Persistence.h"
#include "Platform/Persistence/Schema.h"
#include "tests/Platform/Firebird/TempDatabase.h"
#include "tests/Platform/Persistence/BuiltSchema.h"
#include "tests/Platform/Persistence/TestModel.h"
#include "tests/fixtures/TempFolder.h"

namespace kvtest {

namespace kp = kv::persistence;

// One link-table row as both backdoors report it: the parent and child are each named by class and
// Id, and sequenceNo orders the children of one parent.
struct LinkRowView {
    std::string parentClass, parentId, childClass, childId;
    int sequenceNo;
    std::string id;  // the row's own Id
};

// Every method works on stored rows, not on objects in memory, so a test can compare what was
// written with what the objects report, or change rows behind the connector's back.
class Backdoor {
public:
    virtual ~Backdoor() = default;
    virtual kp::Connector& GetConnector() = 0;
    virtual int RowCount(const std::string& table) = 0;
    virtual bool HasRow(const std::string& table, const std::string& id) = 0;
    virtual std::string Text(const std::string& table, const std::string& id, const std::string& column) = 0;
    virtual void SetText(const std::string& table, const std::string& id, const std::string& column,
                         const std::string& value) = 0;
    virtual void SetNull(const std::string& table, const std::string& id, const std::string& column) = 0;
    // Raises a row's stored UpdateCount by one without touching any object in memory.
    virtual void BumpUpdateCount(const std::string& table, const std::string& id) = 0;
    virtual void DeleteRow(const std::string& table, const std::string& id) = 0;
    // Both implementations return the rows sorted by parent Id, then by sequence number.
    virtual std::vector<LinkRowView> Links(const std::string& linkTable) = 0;
    virtual void SetSequenceNo(const std::string& linkTable, const std::string& parentId, const std::string& childId,
                               int sequenceNo) = 0;
};

// Owns a temporary folder, an embedded Firebird database inside it and a relational connector on
// that database.
class FirebirdBackdoor : public Backdoor {
public:
    // The order matters: the engine is pointed at the temporary folder, the built schema for every
    // registered class is copied into p.fdb, and only then is the file opened and the connector
    // made on it.
    FirebirdBackdoor() {
        kv::fb::testing::PointEngineAtTempFolder();
        kp::testing::CopyBuiltSchema(folder_.Path() / "p.fdb", kp::ClassRegistry::instance().all(), {});
        database_ = std::make_unique<kv::fb::Database>(kv::fb::testing::TestConnection(folder_.Path() / "p.fdb"));
        database_->Open();
        connector_ = std::make_unique<kp::RelationalConnector>(*database_);
    }
    // The open statement was made from the database and the connector's read transaction, so it is
    // released before the connector, and the connector before the database.
    ~FirebirdBackdoor() override {
        statement_.reset();
        connector_.reset();
        database_.reset();
    }
    // Gives the concrete connector, for tests that need its database or its statement count.
    kp::RelationalConnector& Relational() { return *connector_; }
    kp::Connector& GetConnector() override { return *connector_; }

    // Runs one statement in the connector's transaction with text parameters.
    kv::fb::Statement& Run(const std::string& sql, const std::vector<std::string>& params) {
        // Only the statement from the latest Run stays open, and it is released here before the
        // next one is made. A reference returned by an earlier Run must therefore be fully read
        // first.
        statement_.reset();
        statement_ = std::make_unique<kv::fb::Statement>(*database_, connector_->ReadTransaction());
        statement_->Prepare(sql);
        // Parameters are bound as text by position, in the order of the ? marks in the SQL.
        for (std::size_t i = 0; i < params.size(); ++i) statement_->SetString(static_cast<int>(i), params[i]);
        statement_->Execute();
        return *statement_;
    }
    int RowCount(const std::string& table) override {
        // The table name is spliced into the SQL text. Only the count row is fetched.
        auto& s = Run("SELECT COUNT(*) FROM " + table, {});
        s.Fetch();
        return static_cast<int>(s.GetInteger(0));
    }
    bool HasRow(const std::string& table, const std::string& id) override {
        auto& s = Run("SELECT Id FROM " + table + " WHERE Id = ?", {id});
        // True when the first fetch yields a row.
        return s.Fetch();
    }
    std::string Text(const std::string& table, const std::string& id, const std::string& column) override {
        auto& s = Run("SELECT " + column + " FROM " + table + " WHERE Id = ?", {id});
        // A missing row gives the same "<no row>" text as the memory backdoor.
        return s.Fetch() ? s.GetString(0) : "<no row>";
    }
    // Changes come from another program: its own transaction, committed.
    void Change(const std::string& sql, const std::vector<std::string>& params) {
        // The transaction is committed before Change returns, so the connector sees the change as
        // coming from outside its own transaction.
        kv::fb::Transaction other(*database_);
        other.Start();
        {
            kv::fb::Statement statement(*database_, other);
            statement.Prepare(sql);
            for (std::size_t i = 0; i < params.size(); ++i) statement.SetString(static_cast<int>(i), params[i]);
            statement.Execute();
        }
        other.Commit();
    }
    void SetText(const std::string& table, const std::string& id, const std::string& column,
                 const std::string& value) override {
        Change("UPDATE " + table + " SET " + column + " = ? WHERE Id = ?", {value, id});
    }
    void SetNull(const std::string& table, const std::string& id, const std::string& column) override {
        Change("UPDATE " + table + " SET " + column + " = NULL WHERE Id = ?", {id});
    }
    void BumpUpdateCount(const std::string& table, const std::string& id) override {
        Change("UPDATE " + table + " SET UpdateCount = UpdateCount + 1 WHERE Id = ?", {id});
    }
    void DeleteRow(const std::string& table, const std::string& id) override {
        Change("DELETE FROM " + table + " WHERE Id = ?", {id});
    }
    void SetSequenceNo(const std::string& linkTable, const std::string& parentId, const std::string& childId,
                       int sequenceNo) override {
        // The sequence number goes into the SQL text as decimal digits, while the two Ids are
        // bound as parameters. Every link row with that parent and child is updated.
        Change("UPDATE " + linkTable + " SET SequenceNo = " + std::to_string(sequenceNo) +
                   " WHERE ParentId = ? AND ChildId = ?",
               {parentId, childId});
    }
    std::vector<LinkRowView> Links(const std::string& linkTable) override {
        // The ORDER BY matches the sort in the memory backdoor, so tests can expect one order from
        // both connectors.
        auto& s = Run("SELECT ParentClass, ParentId, ChildClass, ChildId, SequenceNo, Id FROM " + linkTable +
                          " ORDER BY ParentId, SequenceNo", {});
        std::vector<LinkRowView> rows;
        while (s.Fetch())
            rows.push_back({s.GetString(0), s.GetString(1), s.GetString(2), s.GetString(3),
                            static_cast<int>(s.GetInteger(4)), s.GetString(5)});
        return rows;
    }

private:
    // Declared first, so it is destroyed last, after the database file is closed.
    kv::testing::TempFolder folder_{"kv-persist-"};
    std::unique_ptr<kv::fb::Database> database_;
    std::unique_ptr<kp::RelationalConnector> connector_;
    std::unique_ptr<kv::fb::Statement> statement_;
};

// Reads and edits the memory connector's storage directly, with no transaction or statement in
// between.
class MemoryBackdoor : public Backdoor {
public:
    kp::Connector& GetConnector() override { return connector_; }
    kp::MemoryConnector::Data& Data() { return connector_.Storage(); }
    int RowCount(const std::string& table) override { return static_cast<int>(Data().tables[table].size()); }
    bool HasRow(const std::string& table, const std::string& id) override { return Data().tables[table].count(id) > 0; }
    // The first row of that Id (tests give one row per Id unless they say otherwise).
    kp::MemoryConnector::Row* FindRow(const std::string& table, const std::string& id) {
        auto& rows = Data().tables[table];
        auto row = rows.find(id);
        return row == rows.end() ? nullptr : &row->second;
    }
    std::string Text(const std::string& table, const std::string& id, const std::string& column) override {
        kp::MemoryConnector::Row* row = FindRow(table, id);
        if (!row) return "<no row>";
        // Class and UpdateCount are fields of the row rather than entries in values. They are
        // mapped here so tests can read them by column name, just as the Firebird backdoor does.
        if (column == "Class") return row->className;
        if (column == "UpdateCount") return std::to_string(row->updateCount);
        return row->values[column].text;
    }
    void SetText(const std::string& table, const std::string& id, const std::string& column,
                 const std::string& value) override {
        // The column's value is replaced by a text Field, whatever the column held before.
        FindRow(table, id)->values[column] = kp::Field::Text(value);
    }
    void SetNull(const std::string& table, const std::string& id, const std::string& column) override {
        FindRow(table, id)->values[column] = kp::Field::Null();
    }
    void BumpUpdateCount(const std::string& table, const std::string& id) override { ++FindRow(table, id)->updateCount; }
    void DeleteRow(const std::string& table, const std::string& id) override { Data().tables[table].erase(id); }
    void SetSequenceNo(const std::string& linkTable, const std::string& parentId, const std::string& childId,
                       int sequenceNo) override {
        // Like the Firebird UPDATE, this changes every link row with that parent and child.
        for (auto& row : Data().links[linkTable])
            if (row.parentId == parentId && row.childId == childId) row.sequenceNo = sequenceNo;
    }
    std::vector<LinkRowView> Links(const std::string& linkTable) override {
        std::vector<LinkRowView> rows;
        for (const auto& row : Data().links[linkTable])
            rows.push_back({row.parentClass, row.parentId, row.childClass, row.childId, row.sequenceNo, row.id});
        // Sorts by parent Id and then sequence number, matching the Firebird backdoor's ORDER BY.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return std::tie(a.parentId, a.sequenceNo) < std::tie(b.parentId, b.sequenceNo);
        });
        return rows;
    }

private:
    kp::MemoryConnector connector_;
};

enum class StoreKind { Firebird, Memory };

// Gives each instantiation a readable suffix, "Firebird" or "Memory", in the test names.
inline std::string StoreName(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::Firebird ? "Firebird" : "Memory";
}

class BothConnectors : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        // The model is registered first because the Firebird backdoor copies the schema of every
        // class registered at that moment.
        RegisterTestModel();
        if (GetParam() == StoreKind::Firebird)
            backdoor = std::make_unique<FirebirdBackdoor>();
        else
            backdoor = std::make_unique<MemoryBackdoor>();
    }
    // Frees the connector, and for Firebird also the database and its temporary folder.
    void TearDown() override { backdoor.reset(); }
    kp::Connector& connector() { return backdoor->GetConnector(); }
    // Stored table names as the backdoor spells them.
    bool relational() const { return GetParam() == StoreKind::Firebird; }

    std::unique_ptr<Backdoor> backdoor;
};

}  // namespace kvtest
