// waitnote: shows a borderless waiting caption (the first argument, else "Please wait...")
// until the program that started it closes the window or ends the process. Without a display it
// says so and ends with kNoDisplayExitCode.
#include <QApplication>

#include <cstdio>

#include "Platform/Desktop/Display.h"
#include "Programs/waitnote/CaptionForm.h"

int main(int argc, char** argv) {
    // The caption is taken from the raw argument list: Qt sees only the program name, so a
    // caption can never be mistaken for one of Qt's own options.
    const QString caption = kv::waitnote::CaptionFromArguments(argc, argv);
    int qtArgc = 1;
    if (const auto missing = kv::desktop::MissingDisplay(qtArgc, argv)) {
        std::fprintf(stderr, "waitnote: %s\n", missing->c_str());
        return kv::desktop::kNoDisplayExitCode;
    }
    QApplication application(qtArgc, argv);
    // The application's title; the form sets its window class itself.
    QApplication::setApplicationName(QString::fromLatin1(kv::waitnote::kApplicationTitle));

    kv::waitnote::TCaptionForm form;
    form.setWindowTitle(QString::fromLatin1(kv::waitnote::kApplicationTitle));
    form.setWindowFlag(Qt::WindowStaysOnTopHint, false);
    form.CaptionLabel()->setText(caption);
    form.show();
    return application.exec();
}
