#pragma once
// Direct SQL of the people module with its outside values bound as parameters.
#include <string>
#include <vector>

#include "Core/Model/Foundation/BaseObject.h"

namespace kv::people {

// Runs one statement with values bound to its "?" parameters in order, on the connector's
// database and transaction (started when none is active; InvalidTypeCast when the connector is
// not the relational one), then commits every level and starts a new transaction. A failing
// statement raises its own error and commits nothing.
void ExecuteAndCommit(kp::Connector& connector, const std::string& sql, const std::vector<std::string>& values);

}  // namespace kv::people
