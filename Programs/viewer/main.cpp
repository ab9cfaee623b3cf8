// practiceviewer: a clinician's read-mostly view of a practice kept in the model's database: sign
// in, find a patient, read the chart, add a note. Without a display it says so and ends with
// kNoDisplayExitCode.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "Core/Model/Model.h"
#include "Core/Utils/CoreStartup.h"
#include "Platform/Desktop/Display.h"
#include "Platform/Firebird/Signals.h"
#include "ChartView.h"
#include "ModelText.h"
#include "Viewer.h"

namespace {

// The password of a sign-in started from the command line comes from the environment, never
// from the arguments (which every user of the machine can read); it is removed at once.
constexpr const char* kPasswordVariable = "KESTROVIA_VIEWER_PASSWORD";

// The demo database the run command makes beside the build's programs (build/demo/Morvane.fdb
// for build/Programs/viewer/practiceviewer), when this is the program of that build tree and the
// file is there. An installed viewer proposes nothing: beside a shared folder such as /tmp/x/bin,
// the file could be anybody's.
QString DemoDatabase() {
    const QString here = QDir(QApplication::applicationDirPath()).canonicalPath();
    if (here.isEmpty() || here != QDir(KV_VIEWER_BUILT_IN).canonicalPath()) return {};
    const QString file = QDir::cleanPath(QDir(here).filePath("../../demo/Morvane.fdb"));
    return QFileInfo::exists(file) ? file : QString();
}

// SIGTERM and SIGINT end the event loop, so the viewer closes its windows and its session as when
// its window is closed. The handler only writes a byte that the loop reads.
int signalPipe[2] = {-1, -1};

void OnEndingSignal(int) {
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

void EndOnSignals(QObject& owner) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    kv::fb::LeaveEndingSignalsToTheProgram();
}

bool SaveScreenshot(QWidget& window, const QString& folder, const QString& name) {
    const QString file = QDir(folder).filePath(name);
    if (window.grab().save(file, "PNG")) {
        std::printf("practiceviewer: saved %s\n", qPrintable(file));
        return true;
    }
    std::fprintf(stderr, "practiceviewer: cannot save the screenshot %s\n", qPrintable(file));
    return false;
}

// Every page of the chart on a large screen and on a small one: viewer-tab<n>-1280x1024.png and
// viewer-tab<n>-800x600.png, n counting the tabs from 1.
bool SaveEveryTab(kv::viewer::ViewerWindow& window, const QString& folder) {
    bool saved = true;
    QTabWidget& tabs = window.Chart().Tabs();
    for (const QSize size : {QSize(1280, 1024), QSize(800, 600)}) {
        window.resize(size);
        for (int tab = 0; tab < tabs.count(); ++tab) {
            tabs.setCurrentIndex(tab);
            QApplication::processEvents();
            const QString name = QString("viewer-tab%1-%2x%3.png").arg(tab + 1).arg(size.width()).arg(size.height());
            saved = SaveScreenshot(window, folder, name) && saved;
        }
    }
    return saved;
}

// Writes the first found patient's whole chart as a PDF file without a window; 0 when written,
// 1 with the reason on stderr otherwise.
int ExportChart(const QString& connection, const QString& login, const QString& password, const QString& search,
                const QString& file) {
    std::string error;
    std::unique_ptr<kv::viewer::Session> session;
    try {
        session = kv::viewer::Session::Open(connection.toStdString(), kv::viewer::ToModelText(login),
                                            kv::viewer::ToModelText(password), error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!session) {
        std::fprintf(stderr, "practiceviewer: %s\n", error.c_str());
        return 1;
    }
    try {
        const auto found = session->FindPatients(kv::viewer::ToModelText(search.trimmed()));
        if (found.empty()) {
            std::fprintf(stderr, "practiceviewer: no patient matches \"%s\"; nothing was written.\n", qPrintable(search));
            return 1;
        }
        const kv::viewer::PatientChart chart = session->Chart(found.front()->Id());
        kv::viewer::ChartView view;
        view.Show(chart);
        int pages = 0;
        const QString problem = view.ExportChart(file, &pages);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "practiceviewer: %s\n", qPrintable(problem));
            return 1;
        }
        std::printf("practiceviewer: wrote the chart of %s, %d pages, to %s\n", qPrintable(view.Header().text()), pages,
                    qPrintable(file));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "practiceviewer: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The export draws its pages without a window, so it needs no display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--export-pdf") == 0 && !std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (const auto missing = kv::desktop::MissingDisplay(argc, argv)) {
        std::fprintf(stderr, "practiceviewer: %s\n", missing->c_str());
        return kv::desktop::kNoDisplayExitCode;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("practiceviewer");
    QCommandLineParser options;
    options.setApplicationDescription(
        "A clinician's view of a practice: sign in, find a patient, read the chart, add a note.");
    options.addHelpOption();
    const QCommandLineOption database("database", "The practice's database: a file, or host/port:path on a server "
                                                  "(server login from ISC_USER and ISC_PASSWORD). Without it, the "
                                                  "build's demo database.",
                                      "connection");
    const QCommandLineOption login("login", QString("Signs this login in at once, with the password from %1.")
                                                .arg(kPasswordVariable),
                                   "login");
    const QCommandLineOption patient("patient", "Opens the first patient this search finds.", "search");
    const QCommandLineOption screenshots(
        "screenshots", "Saves viewer-signin.png, viewer-chart.png, viewer-vitals.png and every tab of the chart at "
        "1280x1024 and 800x600 (viewer-tab<n>-<size>.png) in the folder, then ends.",
        "folder");
    const QCommandLineOption exportPdf(
        "export-pdf", "Writes the whole chart of the first patient --patient finds to the PDF file, then ends (no window).",
        "file");
    options.addOptions({database, login, patient, screenshots, exportPdf});
    options.process(application);

    const char* passwordValue = std::getenv(kPasswordVariable);
    const QString password = QString::fromLocal8Bit(passwordValue ? passwordValue : "");
    ::unsetenv(kPasswordVariable);

    // Every linked module starts before the first window, in dependency order, and shuts down in
    // reverse order when main returns.
    const kv::CoreModuleScope core;
    const kv::ModelModuleScope model;

    if (options.isSet(exportPdf)) {
        if (!options.isSet(login) || !options.isSet(patient)) {
            std::fprintf(stderr, "practiceviewer: --export-pdf needs --login and --patient.\n");
            return 1;
        }
        const QString connection = options.isSet(database) ? options.value(database) : DemoDatabase();
        return ExportChart(connection, options.value(login), password, options.value(patient), options.value(exportPdf));
    }

    kv::viewer::Viewer viewer(options.isSet(database) ? options.value(database) : DemoDatabase());
    EndOnSignals(viewer);
    QObject::connect(&viewer, &kv::viewer::Viewer::QuitRequested, &application, &QApplication::quit);
    kv::viewer::SignInWindow& signIn = viewer.SignIn();
    signIn.LoginEdit().setText(options.value(login));
    signIn.PasswordEdit().setText(password);
    signIn.show();

    const QString folder = options.value(screenshots);
    int code = 0;
    if (options.isSet(login)) {
        QTimer::singleShot(300, &viewer, [&] {
            if (!folder.isEmpty() && !SaveScreenshot(signIn, folder, "viewer-signin.png")) code = 1;
            if (!viewer.TrySignIn(signIn.ConnectionEdit().text().trimmed(), signIn.LoginEdit().text().trimmed(), password)) {
                std::fprintf(stderr, "practiceviewer: %s\n", qPrintable(signIn.MessageLabel().text()));
                if (!folder.isEmpty()) QApplication::exit(1);
                return;
            }
            std::printf("practiceviewer: signed in as %s\n", qPrintable(signIn.LoginEdit().text().trimmed()));
            std::fflush(stdout);
            kv::viewer::ViewerWindow& window = *viewer.Window();
            if (options.isSet(patient)) {
                window.SearchEdit().setText(options.value(patient));
                window.Search(options.value(patient));
                if (window.Patients().count() > 0) window.Patients().setCurrentRow(0);
            }
            if (folder.isEmpty()) return;
            QTimer::singleShot(500, &viewer, [&] {
                kv::viewer::ViewerWindow& shown = *viewer.Window();
                if (!SaveScreenshot(shown, folder, "viewer-chart.png")) code = 1;
                shown.Chart().Tabs().setCurrentIndex(2);
                QTimer::singleShot(300, &viewer, [&] {
                    if (!SaveScreenshot(*viewer.Window(), folder, "viewer-vitals.png")) code = 1;
                    if (!SaveEveryTab(*viewer.Window(), folder)) code = 1;
                    QApplication::exit(code);
                });
            });
        });
    }
    const int result = application.exec();
    return result != 0 ? result : code;
}
