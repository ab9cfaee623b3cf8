#pragma once
// Where a test or benchmark finds its database: the embedded engine, or the private server of the
// second test pass. Free of GoogleTest so that benchmarks use it too.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/Firebird/Firebird.h"

namespace kv::fb::testing {

// "host/port" of the Firebird server of the second test pass (scripts/fbserver.sh sets it, with the
// login in ISC_USER / ISC_PASSWORD); empty when the tests run on the embedded engine.
inline std::string TestServer() {
    const char* server = std::getenv("KV_TEST_FB_SERVER");
    return server && *server ? server : "";
}

// Settings for a connection string as the tests give it: a server connection logs in with the
// test server's ISC_USER / ISC_PASSWORD; a file needs no login.
inline ConnectionSettings TestSettings(const std::string& connection) {
    if (!IsServerConnection(connection)) return {connection, "", ""};
    const char* user = std::getenv("ISC_USER");
    const char* password = std::getenv("ISC_PASSWORD");
    return {connection, user ? user : "", password ? password : ""};
}

// How a test reaches its database file: opened by the embedded engine, or, in the server pass, the
// same file through the test server, so every relational test runs on both.
inline ConnectionSettings TestConnection(const std::filesystem::path& file) {
    const std::string server = TestServer();
    return TestSettings(server.empty() ? file.string() : server + ":" + file.string());
}

}  // namespace kv::fb::testing
