#pragma once
// A temporary folder with its own embedded Firebird database for one test. The engine's lock and
// temporary files go to a temporary folder too, so tests run in parallel without /tmp/firebird.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Firebird/Firebird.h"
#include "tests/Platform/Firebird/TestConnection.h"
#include "tests/fixtures/TempFolder.h"

namespace kv::fb::testing {

// The engine reads FIREBIRD_LOCK / FIREBIRD_TMP once per process, at its first attach, so one
// folder serves every test of the process.
inline void PointEngineAtTempFolder() {
    static kv::testing::TempFolder engineFolder("kv-fbtest-");
    ::setenv("FIREBIRD_LOCK", engineFolder.Path().c_str(), 1);
    ::setenv("FIREBIRD_TMP", engineFolder.Path().c_str(), 1);
}

// For tests of what only the embedded engine does (a file held by another process's engine, ...).
#define KV_SKIP_ON_TEST_SERVER()                                                   \
    do {                                                                           \
        if (!::kv::fb::testing::TestServer().empty())                             \
            GTEST_SKIP() << "checks the embedded engine; this pass uses a server"; \
    } while (0)

// A loopback port that nobody listens on: bound by a socket that is closed again at once.
inline int UnusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "cannot bind a loopback socket";
    if (fd >= 0) ::close(fd);
    return ntohs(address.sin_port);
}

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        PointEngineAtTempFolder();
        database = std::make_unique<Database>(TestConnection(DatabasePath()));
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
