#pragma once
// Documents are written by somebody: a model database with a stored author.
#include "Core/Model/People/People.h"
#include "tests/Core/Model/ModelFixture.h"

namespace kvtest {

class AuthoredTest : public ModelDatabaseTest {
protected:
    void SetUp() override {
        ModelDatabaseTest::SetUp();
        author = kp::Create<kv::TCreator>(&connector());
        author->SetFirstName("Ann");
        author->SetLastName("Lee");
        author->Store();
    }
    void TearDown() override {
        author.Reset();
        ModelDatabaseTest::TearDown();
    }

    kp::Handle<kv::TCreator> author;
};

}  // namespace kvtest
