// Test helper: another process that keeps an embedded database open, as a running program of the
// suite would. Opens the database named by its argument, prints "ready" and holds it until its
// standard input closes.
#include <iostream>
#include <string>

#include "Platform/Firebird/Firebird.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fb_hold_database DATABASE\n";
        return 2;
    }
    try {
        kv::fb::Database database(kv::fb::ConnectionSettings{argv[1], "", ""});
        database.Open();
        std::cout << "ready" << std::endl;
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        database.Close();
    } catch (const kv::Error& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
