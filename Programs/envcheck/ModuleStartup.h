#pragma once
// Start-up of every module envcheck links, in dependency order, before its main window is
// created; shutdown in reverse order when the returned object goes.
#include <memory>

namespace kv::envcheck {

class LinkedModules;

struct LinkedModulesDeleter {
    void operator()(LinkedModules* modules) const;
};
using ModulesScope = std::unique_ptr<LinkedModules, LinkedModulesDeleter>;

// Needs the QApplication to exist.
ModulesScope RunModuleStartup();

}  // namespace kv::envcheck
