#include "Programs/envcheck/RunHooks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPixmap>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

#include "Programs/envcheck/MainForm.h"

namespace kv::envcheck {

namespace {

class ExitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Queued, so the paint itself finishes first. The process ends at once, even
            // inside a report that is still pumping messages: only the start-up is measured.
            QTimer::singleShot(0, [] {
                std::fflush(nullptr);
                ::_exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

}  // namespace

void InstallRunHooks(TMainForm& form) {
    if (qEnvironmentVariable("KESTROVIA_EXIT_AFTER_PAINT") == QLatin1String("1")) {
        form.installEventFilter(new ExitAfterFirstPaint(&form));
    }
    const QString screenshot = qEnvironmentVariable("KESTROVIA_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QObject::connect(&form, &TMainForm::ReportSettled, &form, [&form, screenshot] {
            if (!form.grab().save(screenshot, "PNG")) {
                std::fprintf(stderr, "envcheck: cannot save the screenshot %s\n", qPrintable(screenshot));
            }
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        });
    }
}

}  // namespace kv::envcheck
