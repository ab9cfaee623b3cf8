#pragma once
// What every benchmark of a database sets up before its first attach: the embedded engine's lock
// and temporary files in the run's temporary folder (the engine reads them once per process), and
// for benchmarks of the model its outside resources there too (registry hives, and the shared
// working folder that receives the run log).
#include <stdlib.h>

#include <filesystem>

#include "Platform/Registry/Registry.h"

namespace kvbench {

inline void PointEngineAt(const std::filesystem::path& folder) {
    ::setenv("FIREBIRD_LOCK", folder.c_str(), 1);
    ::setenv("FIREBIRD_TMP", folder.c_str(), 1);
}

inline void PointModelAt(const std::filesystem::path& folder) {
    PointEngineAt(folder);
    ::setenv("KESTROVIA_REGISTRY_MACHINE", (folder / "machine.reg").c_str(), 1);
    ::setenv("KESTROVIA_REGISTRY_USER", (folder / "user.reg").c_str(), 1);
    {
        kv::registry::TRegistry reg(kv::registry::Root::LocalMachine);
        if (reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", true))
            reg.WriteString("Common Documents", folder.string());
    }
    std::filesystem::create_directories(folder / "Kestrovia");
}

}  // namespace kvbench
