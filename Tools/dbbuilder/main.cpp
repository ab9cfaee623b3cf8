#include <iostream>
#include <string>
#include <vector>

#include "Core/Model/Foundation/ModelStartup.h"
#include "Tools/dbbuilder/DbBuilder.h"

int main(int argc, char** argv) {
    // The tool builds the tables of the whole model, so the model must be known before it runs.
    kv::RegisterModelClasses();
    kv::RegisterModelSchema();
    return kv::dbbuilder::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
