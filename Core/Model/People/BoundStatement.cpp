/*
 * Runs one parameterised statement on the relational connector, binding each value as text to the
 * parameter at its position, then commits every level and restarts a transaction.
 */
#include "Core/Model/People/BoundStatement.h"

namespace kv::people {

void ExecuteAndCommit(kp::Connector& connector, const std::string& sql, const std::vector<std::string>& values) {
    if (!connector.InTransaction()) connector.StartTransaction();
    kp::RelationalConnector& relational = RelationalOf(connector);
    {
        fb::Statement statement(relational.GetDatabase(), relational.GetTransaction());
        statement.Prepare(sql);
        for (std::size_t i = 0; i < values.size(); ++i) statement.SetString(static_cast<int>(i), values[i]);
        statement.Execute();
    }
    CommitAllAndRestart(connector);
}

}  // namespace kv::people
