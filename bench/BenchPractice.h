#pragma once
// What the benchmarks of a whole practice share: a folder of the user's that keeps the practices
// they build once between runs, and a new database file with every table of the model.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Schema.h"

namespace kvbench {

// "$TMPDIR/kv-bench-<name>-<uid>" (or under /tmp), made when missing.
inline std::filesystem::path KeptFolder(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path folder =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("kv-bench-" + name + "-" + std::to_string(::getuid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Creates the database file and builds the model's tables in it, committed.
inline void CreateModelDatabase(kv::fb::Database& database) {
    database.Create();
    kv::fb::Transaction transaction(database);
    transaction.Start();
    kv::persistence::SchemaBuilder().Build(database, transaction);
    if (transaction.InTransaction()) transaction.Commit();
}

}  // namespace kvbench
