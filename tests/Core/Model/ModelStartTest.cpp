// A program of its own: the model is not started until the test starts it, as in a host program
// that forgot to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Core/Model/Model.h"
#include "Platform/Persistence/Query.h"

namespace {

namespace kp = kv::persistence;

TEST(ModelStart, AQueryBeforeTheStartSaysTheModelWasNotStarted) {
    try {
        kp::ParseObjectQuery("select * from TRespondent");
        FAIL() << "a query of an unregistered class was accepted";
    } catch (const kp::PersistenceError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("class TRespondent is not registered: no class is, the model "
                                                       "was not started (call kv::InitializeModelModule first)"));
    }
    kv::ModelModuleScope model;
    EXPECT_EQ(kp::ParseObjectQuery("select * from TRespondent").cls->name(), "TRespondent");
    try {
        kp::ParseObjectQuery("select * from TNoSuchClass");
        FAIL() << "a query of an unknown class was accepted";
    } catch (const kp::PersistenceError& error) {
        EXPECT_THAT(error.what(), ::testing::EndsWith("(class TNoSuchClass is not registered): select * from TNoSuchClass"));
    }
}

}  // namespace
