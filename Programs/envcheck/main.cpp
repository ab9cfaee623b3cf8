// envcheck: checks the workstation against the suite's minimum requirements and shows a
// colour-coded report; closes by itself when every check passes. Always ends with exit code 0.
#include <QApplication>

#include "Programs/envcheck/MainForm.h"
#include "Programs/envcheck/ModuleStartup.h"
#include "Programs/envcheck/Probes.h"
#include "Programs/envcheck/RunHooks.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The window's class name (WM_CLASS) is the application name: the form's own class name.
    QApplication::setApplicationName(QStringLiteral("TMainForm"));
    const kv::envcheck::ModulesScope modules = kv::envcheck::RunModuleStartup();

    kv::envcheck::SystemRequirementProbes probes;
    kv::envcheck::TMainForm form(probes);
    kv::envcheck::InstallRunHooks(form);
    form.show();
    application.exec();
    return 0;
}
