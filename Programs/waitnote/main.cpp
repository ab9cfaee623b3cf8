// waitnote: shows a borderless waiting caption (the first argument, else "Please wait...")
// until the program that started it closes the window or ends the process.
#include <QApplication>

#include "Programs/waitnote/CaptionForm.h"

int main(int argc, char** argv) {
    // The caption is taken from the raw argument list: Qt sees only the program name, so a
    // caption can never be mistaken for one of Qt's own options.
    const QString caption = kv::waitnote::CaptionFromArguments(argc, argv);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    // The window's class name (WM_CLASS) is the application name: the form's own class name,
    // by which other programs of the suite find the window.
    QApplication::setApplicationName(QStringLiteral("TCaptionForm"));

    kv::waitnote::TCaptionForm form;
    form.setWindowTitle(QString::fromLatin1(kv::waitnote::kApplicationTitle));
    form.setWindowFlag(Qt::WindowStaysOnTopHint, false);
    form.CaptionLabel()->setText(caption);
    form.show();
    return application.exec();
}
