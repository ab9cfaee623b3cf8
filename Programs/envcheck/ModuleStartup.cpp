/*
 * Keeps the core module's scope alive in a heap object; the deleter is defined here, where
 * LinkedModules is complete, and ends that scope.
 */
#include "Programs/envcheck/ModuleStartup.h"

#include "Core/Utils/CoreStartup.h"

namespace kv::envcheck {

class LinkedModules {
public:
    kv::CoreModuleScope core;
};

void LinkedModulesDeleter::operator()(LinkedModules* modules) const { delete modules; }

ModulesScope RunModuleStartup() { return ModulesScope(new LinkedModules); }

}  // namespace kv::envcheck
