// hotbutton: a small always-on-top button over the imaging program's main window; a click
// sends the imaging program message 1089 and ends; it also ends when the imaging program does.
#include <QApplication>

#include <cstdio>

#include "Core/Model/Model.h"
#include "Core/Utils/CoreStartup.h"
#include "Platform/Desktop/Display.h"

#include "Programs/hotbutton/HotButtonForm.h"

int main(int argc, char** argv) {
    if (const auto missing = kv::desktop::MissingDisplay(argc, argv)) {
        std::fprintf(stderr, "hotbutton: %s\n", missing->c_str());
        return kv::desktop::kNoDisplayExitCode;
    }
    QApplication application(argc, argv);
    kv::hotbutton::SetUpApplication();
    // Every linked module starts before the main window, in dependency order, and shuts down
    // in reverse order when main returns.
    const kv::CoreModuleScope core;
    const kv::ModelModuleScope model;

    kv::hotbutton::TMainForm form;
    QObject::connect(&form, &kv::hotbutton::TMainForm::TerminateRequested, &application,
                     [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    form.Start();
    return application.exec();
}
