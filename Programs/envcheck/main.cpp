// envcheck: checks the workstation against the suite's minimum requirements and shows a
// colour-coded report; closes by itself when every check passes. Ends with exit code 0 once it
// has run its report; without a display it says so and ends with kNoDisplayExitCode.
#include <QApplication>

#include <cstdio>

#include "Core/Model/Model.h"
#include "Core/Utils/CoreStartup.h"
#include "Platform/Desktop/Display.h"

#include "Programs/envcheck/MainForm.h"
#include "Programs/envcheck/Probes.h"
#include "Programs/envcheck/RunHooks.h"

int main(int argc, char** argv) {
    if (const auto missing = kv::desktop::MissingDisplay(argc, argv)) {
        std::fprintf(stderr, "envcheck: %s\n", missing->c_str());
        return kv::desktop::kNoDisplayExitCode;
    }
    QApplication application(argc, argv);
    kv::envcheck::SetUpApplication();
    // Every linked module starts before the main window, in dependency order, and shuts down
    // in reverse order when main returns.
    const kv::CoreModuleScope core;
    const kv::ModelModuleScope model;

    kv::envcheck::SystemRequirementProbes probes;
    kv::envcheck::TMainForm form(probes);
    kv::envcheck::InstallRunHooks(form);
    form.show();
    application.exec();
    return 0;
}
