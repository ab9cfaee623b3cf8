// demodata: fills an empty model database (made by dbbuilder) with the small sample practice, so
// that a newcomer finds real rows to look at. A database that already holds patients is left
// alone, so running it again adds nothing.
#include <cstdlib>
#include <iostream>
#include <string>

#include "Core/Model/Model.h"
#include "Platform/Firebird/Firebird.h"
#include "Tools/demodata/SamplePractice.h"

namespace {

constexpr const char* kUsage =
    "Usage: demodata --with-known-logins CONNECTION\n"
    "\n"
    "Adds a small sample practice (two users, a few patients, a questionnaire with answers, notes,\n"
    "prescriptions, vital signs and a pop-up note) to a database made by dbbuilder, through the model, so that\n"
    "enciphered texts are stored enciphered. A database that already holds patients is left as it\n"
    "is. CONNECTION is a database file (embedded engine) or host[/port]:path on a Firebird server\n"
    "(user and password from ISC_USER and ISC_PASSWORD).\n"
    "\n"
    "The sample users and workstation logins have published passwords, so anyone could sign in\n"
    "with them: --with-known-logins says that CONNECTION is a demo database (the run command's\n"
    "build/demo/Morvane.fdb), never a practice's.\n";

constexpr const char* kLoginsOption = "--with-known-logins";

}  // namespace

int main(int argc, char** argv) {
    const std::string first = argc >= 2 ? argv[1] : "";
    if (argc == 2 && (first == "-h" || first == "--help")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc != 3 || first != kLoginsOption || argv[2][0] == '\0' || argv[2][0] == '-') {
        std::cerr << "demodata: give " << kLoginsOption << " and one database\n" << kUsage;
        return 1;
    }
    const std::string argument = argv[2];
    kv::fb::ConnectionSettings settings{argument, "", ""};
    if (kv::fb::IsServerConnection(argument)) {
        const char* user = std::getenv("ISC_USER");
        const char* password = std::getenv("ISC_PASSWORD");
        settings.user = user ? user : "";
        settings.password = password ? password : "";
    }
    kv::InitializeModelModule();
    int code = 0;
    try {
        kv::fb::Database database(settings);
        database.Open();
        {
            kv::persistence::RelationalConnector connector(database);
            kv::persistence::Connector::SetDefault(&connector);
            if (kv::sample::HasPatients(connector)) {
                std::cout << "Database " << argument << " already holds patients; no sample practice added\n";
            } else {
                kv::sample::BuildDemoPractice(connector, std::cout);
                std::cout << "Added the sample practice to " << argument << "\n";
            }
            kv::persistence::Connector::SetDefault(nullptr);
        }
        database.Close();
    } catch (const std::exception& e) {
        kv::persistence::Connector::SetDefault(nullptr);
        std::cerr << "demodata: cannot fill the database \"" << argument << "\":\n" << e.what() << "\n";
        code = 1;
    }
    kv::FinalizeModelModule();
    return code;
}
