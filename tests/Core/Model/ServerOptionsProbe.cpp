// Runs ServerOptions the way a program of the suite does, so that the folder repairs see which
// program is running (the name this program was copied under). Arguments: a folder for the
// database, the stored BackupPath and ExternalFilePath, and the file that receives
// "<BackupPath>\n<ExternalFilePath>\n" as repaired and then as stored, or "error: <message>".
#include <fstream>
#include <iostream>
#include <string>

#include "Core/Model/Model.h"
#include "Core/Model/Settings/ServerOptions.h"
#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Persistence.h"
#include "Platform/Persistence/Schema.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: probe FOLDER BACKUPPATH EXTERNALFILEPATH RESULTFILE\n";
        return 2;
    }
    std::ofstream result(argv[4], std::ios::binary);
    try {
        kv::ModelModuleScope model;
        kv::fb::Database database({std::string(argv[1]) + "/probe.fdb", "", ""});
        database.Create();
        {
            kv::fb::Transaction transaction(database);
            transaction.Start();
            // Only the table this program reads, so that each run stays quick.
            kv::persistence::SchemaBuilder({&kv::TServerOptions::StaticMetadata()}, {}).Build(database, transaction);
            kv::fb::Statement insert(database, transaction);
            insert.Prepare("INSERT INTO ServerOptions (Class, Id, UpdateCount, BackupPath, ExternalFilePath) "
                           "VALUES ('TServerOptions', 'SITE', 1, ?, ?)");
            insert.SetString(0, argv[2]);
            insert.SetString(1, argv[3]);
            insert.Execute();
            transaction.Commit();
        }
        kv::persistence::RelationalConnector connector(database);
        // The cached copy goes before its connector, also when something fails.
        struct FreeCopy {
            ~FreeCopy() { kv::FreeServerOptions(); }
        } freeCopy;
        kv::TServerOptions& options = kv::ServerOptions(&connector);
        result << options.GetBackupPath() << '\n' << options.GetExternalFilePath() << '\n';
        kv::fb::Statement stored(database, connector.ReadTransaction());
        stored.Prepare("SELECT BackupPath, ExternalFilePath FROM ServerOptions");
        stored.Execute();
        while (stored.Fetch()) result << stored.GetString(0) << '\n' << stored.GetString(1) << '\n';
    } catch (const std::exception& error) {
        result << "error: " << error.what() << '\n';
    }
    return 0;
}
