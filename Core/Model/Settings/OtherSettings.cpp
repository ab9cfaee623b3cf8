/*
 * Two small settings records. TOptions2 hides the vital-signs technician column when created.
 * TFileToNotCompress reads or empties its whole extension table through direct SQL on the
 * connector's database, so no individual records are loaded.
 */
#include "Core/Model/Settings/OtherSettings.h"

namespace kv {

void TOptions2::AfterCreate() {
    Inherited::AfterCreate();
    SetVS_Technician_Visible(false);
}

std::vector<std::string> TFileToNotCompress::GetAllFilesExt(kp::Connector* connector) {
    std::vector<std::string> extensions;
    kp::Connector& target = ConnectorOrDefault(connector);
    kp::RelationalConnector& relational = RelationalOf(target);
    fb::Statement statement(relational.GetDatabase(), relational.ReadTransaction());
    statement.Prepare("select FileExt from FileToNotCompress");
    statement.Execute();
    while (statement.Fetch()) extensions.push_back(statement.GetString("FileExt"));
    return extensions;
}

void TFileToNotCompress::DeleteAllFilesExt() {
    kp::Connector& connector = ConnectorOrDefault(nullptr);
    kp::RelationalConnector& relational = RelationalOf(connector);
    // The rule is opened before the script so that the delete runs inside its transaction.
    TRuleTransaction rule(connector);
    fb::ScriptRunner(relational.GetDatabase(), relational.GetTransaction()).Run("delete from FileToNotCompress;");
    rule.Commit();
}

}  // namespace kv
