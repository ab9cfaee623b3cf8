#pragma once
// A temporary folder with its own embedded Firebird database for one test. The engine's lock and
// temporary files go to a temporary folder too, so tests run in parallel without /tmp/firebird.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Firebird/Firebird.h"
#include "tests/fixtures/TempFolder.h"

namespace kv::fb::testing {

// The engine reads FIREBIRD_LOCK / FIREBIRD_TMP once per process, at its first attach, so one
// folder serves every test of the process.
inline void PointEngineAtTempFolder() {
    static kv::testing::TempFolder engineFolder("kv-fbtest-");
    ::setenv("FIREBIRD_LOCK", engineFolder.Path().c_str(), 1);
    ::setenv("FIREBIRD_TMP", engineFolder.Path().c_str(), 1);
}

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        PointEngineAtTempFolder();
        database = std::make_unique<Database>(ConnectionSettings{DatabasePath(), "", ""});
        database->Create();
        transaction = std::make_unique<Transaction>(*database);
        transaction->Start();
    }
    void TearDown() override {
        transaction.reset();
        database.reset();
    }
    std::string DatabasePath() const { return (folder.Path() / "test.fdb").string(); }

    kv::testing::TempFolder folder{"kv-fbtest-"};
    std::unique_ptr<Database> database;
    std::unique_ptr<Transaction> transaction;
};

}  // namespace kv::fb::testing
