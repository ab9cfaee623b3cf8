// demodata: fills a new demo database (made by "dbbuilder --demo") with the small sample practice,
// so that a newcomer finds real rows to look at. Its logins have published passwords, so any other
// database, or one that already holds people, is refused and left as it is.
#include <cstdlib>
#include <iostream>
#include <string>

#include "Core/Model/Model.h"
#include "Platform/Firebird/Firebird.h"
#include "Tools/dbbuilder/DbBuilder.h"
#include "Tools/demodata/SamplePractice.h"

namespace {

// Printed on standard output with exit code 0 for -h or --help, and on standard error after the
// error line, with exit code 1, for any other wrong call.
constexpr const char* kUsage =
    "Usage: demodata --with-known-logins CONNECTION\n"
    "\n"
    "Adds a small sample practice (two users, a few patients, a questionnaire with answers, notes,\n"
    "prescriptions, vital signs and a pop-up note) to a new demo database made by \"dbbuilder --demo\",\n"
    "through the model, so that enciphered texts are stored enciphered. CONNECTION is a database file\n"
    "(embedded engine) or host[/port]:path on a Firebird server (user and password from ISC_USER and\n"
    "ISC_PASSWORD).\n"
    "\n"
    "The sample users and workstation logins have published passwords, so anyone could sign in\n"
    "with them: --with-known-logins says so, and a database that dbbuilder did not make as a demo\n"
    "database, or that already holds a user, a login or a patient, is refused and left as it is.\n";

constexpr const char* kLoginsOption = "--with-known-logins";

}  // namespace

int main(int argc, char** argv) {
    // With no arguments `first` is empty, so neither the help check nor the option check can match
    // and the call falls through to the error below.
    const std::string first = argc >= 2 ? argv[1] : "";
    if (argc == 2 && (first == "-h" || first == "--help")) {
        std::cout << kUsage;
        return 0;
    }
    // Only the exact form "--with-known-logins DATABASE" passes. A second argument that is empty
    // or starts with '-' is refused as well, so "demodata --with-known-logins --help" exits with 1
    // instead of treating "--help" as a database.
    if (argc != 3 || first != kLoginsOption || argv[2][0] == '\0' || argv[2][0] == '-') {
        std::cerr << "demodata: give " << kLoginsOption << " and one database\n" << kUsage;
        return 1;
    }
    const std::string argument = argv[2];
    // An embedded connection keeps an empty user and password. Only a server connection reads
    // ISC_USER and ISC_PASSWORD, and an unset variable gives an empty string.
    kv::fb::ConnectionSettings settings{argument, "", ""};
    if (kv::fb::IsServerConnection(argument)) {
        const char* user = std::getenv("ISC_USER");
        const char* password = std::getenv("ISC_PASSWORD");
        settings.user = user ? user : "";
        settings.password = password ? password : "";
    }
    // Initialized before any database object exists. It is finalized at the end on success, on
    // refusal and after a caught exception alike.
    kv::InitializeModelModule();
    int code = 0;
    try {
        kv::fb::Database database(settings);
        database.Open();
        {
            // The connector lives in an inner block, so it is destroyed before database.Close().
            // The default is reset to null before the block ends, so it never points at a
            // destroyed connector.
            kv::persistence::RelationalConnector connector(database);
            kv::persistence::Connector::SetDefault(&connector);
            std::string refusal;
            {
                // The demo check runs in its own transaction, committed before the model reads
                // through the connector.
                kv::fb::Transaction transaction(database);
                transaction.Start();
                if (!kv::dbbuilder::IsDemoDatabase(database, transaction))
                    refusal = "is not a demo database; sample logins with published passwords go only into a "
                              "database made by \"dbbuilder --demo\"";
                transaction.Commit();
            }
            // HasPeople is asked only when the demo check passed, so the first reason found is the
            // one reported.
            if (refusal.empty() && kv::sample::HasPeople(connector))
                refusal = "already holds users or patients; sample logins with published passwords go only into a "
                          "new demo database";
            // A refused database is closed normally with nothing written, and the program exits
            // with 1.
            if (!refusal.empty()) {
                std::cerr << "demodata: the database \"" << argument << "\" " << refusal << "; nothing added\n";
                code = 1;
            } else {
                kv::sample::BuildDemoPractice(connector, std::cout);
                std::cout << "Added the sample practice to " << argument << "\n";
            }
            kv::persistence::Connector::SetDefault(nullptr);
        }
        database.Close();
    } catch (const std::exception& e) {
        // An exception inside the inner block skips the reset above while unwinding destroys the
        // connector, so the default is cleared here instead.
        kv::persistence::Connector::SetDefault(nullptr);
        std::cerr << "demodata: cannot fill the database \"" << argument << "\":\n" << e.what() << "\n";
        code = 1;
    }
    kv::FinalizeModelModule();
    return code;
}
