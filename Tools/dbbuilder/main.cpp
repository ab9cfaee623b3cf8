#include <iostream>
#include <string>
#include <vector>

#include "Tools/dbbuilder/DbBuilder.h"

int main(int argc, char** argv) {
    return kv::dbbuilder::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
