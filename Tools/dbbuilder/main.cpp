#include <iostream>
#include <string>
#include <vector>

#include "Core/Model/Model.h"
#include "Core/Version.h"
#include "Tools/dbbuilder/DbBuilder.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "dbbuilder " << KV_VERSION << "\n";
        return 0;
    }
    // The tool builds the tables of the whole model, so the model must be known before it runs.
    kv::RegisterModelClasses();
    kv::RegisterModelSchema();
    return kv::dbbuilder::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
