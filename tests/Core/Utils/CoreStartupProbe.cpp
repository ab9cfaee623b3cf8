// Starts and stops the core the way a program of the suite does. With the argument "noapp" it
// tries the start-up without an application object and exits 2 when that is refused.
#include <QApplication>

#include <cstdio>
#include <string>

#include "Core/Utils/CoreStartup.h"
#include "Platform/Errors/Errors.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "noapp") {
        try {
            kv::InitializeCoreModule();
        } catch (const kv::Error& error) {
            std::puts(error.what());
            return 2;
        }
        return 1;
    }
    QApplication app(argc, argv);
    kv::CoreModuleScope core;
    return kv::CoreMenuPainter() ? 0 : 1;
}
