// envcheck: checks the workstation against the suite's minimum requirements and shows a
// colour-coded report; closes by itself when every check passes. Always ends with exit code 0.
#include <QApplication>

#include "Core/Model/Foundation/ModelStartup.h"
#include "Core/Utils/CoreStartup.h"

#include "Programs/envcheck/MainForm.h"
#include "Programs/envcheck/Probes.h"
#include "Programs/envcheck/RunHooks.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The window's class name (WM_CLASS) is the application name: the form's own class name.
    QApplication::setApplicationName(QStringLiteral("TMainForm"));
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
