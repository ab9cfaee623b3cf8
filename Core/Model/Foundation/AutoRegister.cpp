// Linked only into tools that need the model's classes known before main runs.
#include "Core/Model/Foundation/ModelStartup.h"

namespace {

const bool registered = [] {
    kv::RegisterModelClasses();
    kv::RegisterModelSchema();
    return true;
}();

}  // namespace
