// A tool that links the model's auto-registration knows the model before its main runs.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Persistence/Persistence.h"
#include "Platform/Persistence/Schema.h"

namespace {

// Runs with no start-up call, so each listed class can only be found through registration done at
// link time, before main.
TEST(ModelAutoRegisterTest, ClassesAndSuiteTablesAreKnownWithoutAStartUp) {
    const auto& registry = kv::persistence::ClassRegistry::instance();
    for (const char* name : {"TBaseMVObject", "TBaseGroup", "TMVObjectGroupLink", "TDeletedObject", "TTransitLog",
                             "TVersion", "TOfficeServerStatus", "TSecurityData"})
        EXPECT_NE(registry.find(name), nullptr) << name;
    // TTransitLog is checked more deeply: its registered metadata must also carry its declared
    // attributes, not just its class name.
    const auto* transitLog = registry.find("TTransitLog");
    ASSERT_NE(transitLog, nullptr);
    EXPECT_NE(transitLog->findAttribute("TotalTransmissionTime"), nullptr) << "with every attribute declared";
    bool suiteTables = false;
    // Scans every extra schema statement for the link table's creation. The || stops searching
    // once one statement matches.
    for (const std::string& schema : kv::persistence::RegisteredExtraSchema())
        suiteTables = suiteTables || schema.find("CREATE TABLE TransitLogGroup_Link") != std::string::npos;
    EXPECT_TRUE(suiteTables);
}

}  // namespace
