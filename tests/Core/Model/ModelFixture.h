#pragma once
// Model tests run against a real embedded Firebird database in a temporary folder (tables made
// by the schema builder from the registered model) and, where a rule branches on the connector
// kind, against the in-memory connector. The run log goes to the temporary folder too.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/Model.h"
#include "Core/Utils/RunLog.h"
#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Persistence.h"
#include "Platform/Persistence/Schema.h"
#include "Platform/Registry/Registry.h"
#include "tests/Core/Model/StandIns.h"
#include "tests/Platform/Firebird/TempDatabase.h"
#include "tests/Platform/Persistence/BuiltSchema.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/TempFolder.h"

namespace kvtest {

namespace kp = kv::persistence;
namespace fs = std::filesystem;

// Once per process: the engine's lock folder, the machine hive (whose shared-folder value puts
// the run log into the temporary folder) and a time zone away from UTC, so local and UTC
// stamps differ.
inline const fs::path& ProcessFolder() {
    static kv::testing::TempFolder folder("kv-model-");
    static const bool prepared = [] {
        kv::fb::testing::PointEngineAtTempFolder();
        ::setenv("KESTROVIA_REGISTRY_MACHINE", (folder.Path() / "machine.reg").c_str(), 1);
        ::setenv("KESTROVIA_REGISTRY_USER", (folder.Path() / "user.reg").c_str(), 1);
        {
            kv::registry::TRegistry reg(kv::registry::Root::LocalMachine);
            if (!reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", true))
                throw std::runtime_error("cannot write the test machine hive");
            reg.WriteString("Common Documents", folder.Path().string());
        }
        fs::create_directories(folder.Path() / "Kestrovia");
        ::setenv("TZ", "KVT-05:30", 1);
        ::tzset();
        return true;
    }();
    (void)prepared;
    return folder.Path();
}

inline std::string RunLogText() { return kv::testing::ReadFileBytes(kv::Logger().GetFileName()); }

// A database built from the registered model, a relational connector on it, and statements
// that another program would run (their own transaction, committed).
class ModelDatabase {
public:
    ModelDatabase() {
        const fs::path file = folder_.Path() / "model.fdb";
        kp::testing::CopyBuiltSchema(file);
        database_ = std::make_unique<kv::fb::Database>(kv::fb::testing::TestConnection(file));
        database_->Open();
        connector_ = std::make_unique<kp::RelationalConnector>(*database_);
    }
    ~ModelDatabase() {
        connector_.reset();
        database_.reset();
    }
    kp::RelationalConnector& Connector() { return *connector_; }
    kv::fb::Database& Database() { return *database_; }

    // Rows of a query as text, read in a transaction of its own (committed data only).
    std::vector<std::vector<std::string>> Select(const std::string& sql, const std::vector<std::string>& params = {}) {
        kv::fb::Transaction other(*database_);
        other.Start();
        std::vector<std::vector<std::string>> rows;
        {
            kv::fb::Statement statement(*database_, other);
            statement.Prepare(sql);
            Bind(statement, params);
            statement.Execute();
            while (statement.Fetch()) {
                std::vector<std::string> row;
                for (int i = 0; i < statement.ColumnCount(); ++i) row.push_back(statement.GetString(i));
                rows.push_back(std::move(row));
            }
        }
        other.Commit();
        return rows;
    }
    int Count(const std::string& table) { return std::stoi(Select("SELECT COUNT(*) FROM " + table)[0][0]); }
    void Execute(const std::string& sql, const std::vector<std::string>& params = {}) {
        kv::fb::Transaction other(*database_);
        other.Start();
        {
            kv::fb::Statement statement(*database_, other);
            statement.Prepare(sql);
            Bind(statement, params);
            statement.Execute();
        }
        other.Commit();
    }

private:
    static void Bind(kv::fb::Statement& statement, const std::vector<std::string>& params) {
        for (std::size_t i = 0; i < params.size(); ++i) statement.SetString(static_cast<int>(i), params[i]);
    }

    kv::testing::TempFolder folder_{"kv-model-"};
    std::unique_ptr<kv::fb::Database> database_;
    std::unique_ptr<kp::RelationalConnector> connector_;
};

// The model started as a program starts it, with the tests' small sample classes.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessFolder();
        kv::InitializeModelModule();
        RegisterStandIns();
    }
    void TearDown() override {
        kv::FinalizeModelModule();
        kp::Connector::SetDefault(nullptr);
    }
};

// The same with a Firebird database as the default connector.
class ModelDatabaseTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        db = std::make_unique<ModelDatabase>();
        kp::Connector::SetDefault(&db->Connector());
    }
    void TearDown() override {
        ModelTest::TearDown();
        db.reset();
    }
    kp::RelationalConnector& connector() { return db->Connector(); }

    std::unique_ptr<ModelDatabase> db;
};

}  // namespace kvtest
