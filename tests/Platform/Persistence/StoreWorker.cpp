// A second program writing to the same database, for the tests of several writers and of a crash
// in the middle of a transaction. It speaks through standard input and output, one line a step.
//
//   store_worker CONNECTION schema             builds the test model's tables
//   store_worker CONNECTION rename ID NAME     retrieves person ID, prints "ready", waits for a line
//                                              on standard input, then sets Name and stores; prints
//                                              "stored", "conflict" or "error <text>"
//   store_worker CONNECTION own PREFIX COUNT   stores COUNT persons PREFIX-1 .. PREFIX-COUNT, each in
//                                              its own transaction; prints "done"
//   store_worker CONNECTION bulk PREFIX COUNT  stores COUNT persons in ONE transaction, printing
//                                              "progress N" every 100, then commits; prints "committed"
//   store_worker CONNECTION count ID TIMES     prints "ready", waits for a line, then TIMES over:
//                                              retrieves employee ID, adds 1 to its Grade and stores
//                                              it, retrieving again after each conflict; prints
//                                              "done CONFLICTS", or "missing" when a retrieve found
//                                              no employee ID, or "error <text>"
//
// The login of a server connection comes from ISC_USER / ISC_PASSWORD.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Persistence.h"
#include "Platform/Persistence/Schema.h"
#include "tests/Platform/Firebird/TestConnection.h"
#include "tests/Platform/Persistence/TestModel.h"

namespace kp = kv::persistence;

namespace {

int Rename(kp::Connector& connector, const std::string& id, const std::string& name) {
    auto person = kp::Retrieve<kvtest::TPerson>(id, &connector);
    if (!person) {
        std::cout << "error no person " << id << std::endl;
        return 1;
    }
    // A read transaction must not hold an old view of the row while this program waits.
    if (connector.InTransaction()) connector.CommitTransaction();
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    try {
        connector.StartTransaction();
        person->SetName(name);
        person->Store();
        connector.CommitTransaction();
        std::cout << "stored" << std::endl;
        return 0;
    } catch (const kp::ConflictError& e) {
        if (connector.InTransaction()) connector.RollbackTransaction();
        std::cout << "conflict " << e.what() << std::endl;
        return 3;
    }
}

int Own(kp::Connector& connector, const std::string& prefix, int count) {
    for (int i = 1; i <= count; ++i) {
        connector.StartTransaction();
        auto person = kp::Create<kvtest::TPerson>(&connector);
        person->SetId(prefix + "-" + std::to_string(i));
        person->SetName(prefix + " person " + std::to_string(i));
        person->SetAge(i);
        person->Store();
        connector.CommitTransaction();
    }
    std::cout << "done" << std::endl;
    return 0;
}

int Bulk(kp::Connector& connector, const std::string& prefix, int count) {
    connector.StartTransaction();
    for (int i = 1; i <= count; ++i) {
        auto person = kp::Create<kvtest::TPerson>(&connector);
        person->SetId(prefix + "-" + std::to_string(i));
        person->SetName(prefix + " person " + std::to_string(i));
        person->Store();
        if (i % 100 == 0) std::cout << "progress " << i << std::endl;
    }
    connector.CommitTransaction();
    std::cout << "committed" << std::endl;
    return 0;
}

int Count(kp::Connector& connector, const std::string& id, int times) {
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    int conflicts = 0;
    for (int done = 0; done < times;) {
        try {
            // Released at the end of each try, so the next retrieve reads the row again.
            auto employee = kp::Retrieve<kvtest::TEmployee>(id, &connector);
            if (!employee) {
                std::cout << "missing" << std::endl;
                return 4;
            }
            connector.StartTransaction();
            employee->SetGrade(employee->GetGrade() + 1);
            employee->Store();
            connector.CommitTransaction();
            ++done;
        } catch (const kp::ConflictError&) {
            while (connector.InTransaction()) connector.RollbackTransaction();
            ++conflicts;
        }
        // The read transaction ends too, so the next retrieve sees the latest committed row.
        while (connector.InTransaction()) connector.CommitTransaction();
    }
    std::cout << "done " << conflicts << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: store_worker CONNECTION schema|rename|own|bulk|count ...\n";
        return 2;
    }
    const std::string connection = argv[1];
    const std::string mode = argv[2];
    try {
        kvtest::RegisterTestModel();
        kv::fb::Database database(kv::fb::testing::TestSettings(connection));
        if (mode == "schema") {
            database.Create();
            kv::fb::Transaction transaction(database);
            transaction.Start();
            kp::SchemaBuilder(kp::ClassRegistry::instance().all(), {}).Build(database, transaction);
            if (transaction.InTransaction()) transaction.Commit();
            std::cout << "built" << std::endl;
            return 0;
        }
        database.Open();
        kp::RelationalConnector connector(database);
        if (mode == "rename" && argc == 5) return Rename(connector, argv[3], argv[4]);
        if (mode == "own" && argc == 5) return Own(connector, argv[3], std::atoi(argv[4]));
        if (mode == "bulk" && argc == 5) return Bulk(connector, argv[3], std::atoi(argv[4]));
        if (mode == "count" && argc == 5) return Count(connector, argv[3], std::atoi(argv[4]));
        std::cerr << "store_worker: unknown mode or wrong arguments\n";
        return 2;
    } catch (const std::exception& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
}
