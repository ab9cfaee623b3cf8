// Start-up cost of envcheck: from starting the process to the first paint of its window, beside
// two reference windows of envcheck's size measured the same way:
//  - a plain window that draws nothing, the floor of any Qt window;
//  - a window that draws text of the report's fonts and amount (the report's lines in a label,
//    the button caption in its own font), since finding and loading fonts costs every window
//    that draws text.
// At the end the ratios of envcheck to both are printed (medians of the repetitions). Goal:
// envcheck within 1.3 times the text-drawing window.
//
// Each iteration starts a fresh process on the offscreen platform with KESTROVIA_EXIT_AFTER_PAINT=1
// and waits for it to end. envcheck reads an empty temporary machine hive (an unknown version:
// a failing report) and pings the local host, so the network does not enter the figure.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlainWindowFlag = "--plain-window";
constexpr const char* kTextWindowFlag = "--text-window";

// Ends the process right after the window's first paint, the way envcheck's
// KESTROVIA_EXIT_AFTER_PAINT does, so teardown counts for none of them.
class ExitAfterPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, [] { ::_exit(0); });
        }
        return QObject::eventFilter(watched, event);
    }
};

// The report of a machine that fails (what envcheck shows in the benchmark), line for line.
const char* const kReportLines[] = {
    "Checking System Requirements...",
    "",
    "1. Operation System: Unknown Windows    Failed",
    "2. Service Pack: None   Failed",
    "3. Available Memory: 16384 Mb   OK",
    "4. Display Resolution: 800 x 600   Failed",
    "5. Internet Access   OK",
    "______________________________________________",
    "Done",
};

int RunReferenceWindow(int argc, char** argv, bool withText) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(419, 260);
    if (withText) {
        auto* column = new QVBoxLayout(&window);
        QStringList lines;
        for (const char* line : kReportLines) lines << QString::fromLatin1(line);
        auto* report = new QLabel(lines.join(QLatin1Char('\n')), &window);
        report->setAlignment(Qt::AlignCenter);
        report->setFont(QFont(QStringLiteral("Tahoma"), 9));
        auto* caption = new QLabel(QStringLiteral("Close"), &window);
        QFont captionFont(QStringLiteral("Tahoma"));
        captionFont.setPixelSize(11);
        caption->setFont(captionFont);
        column->addWidget(report, 1);
        column->addWidget(caption, 0, Qt::AlignRight);
    }
    window.installEventFilter(new ExitAfterPaint(&window));
    window.show();
    return application.exec();
}

// Starts the program with the extra environment and waits for it; false when it failed.
bool RunOnce(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment) {
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> envTexts(environment);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const auto& extra : environment) replaced = replaced || extra.rfind(name, 0) == 0;
        if (!replaced) envTexts.push_back(text);
    }
    std::vector<char*> envp;
    for (auto& text : envTexts) envp.push_back(text.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Measure(benchmark::State& state, const std::string& program, const std::vector<std::string>& arguments) {
    const kv::testing::TempFolder temp("kv_bench_envcheck_");
    const std::vector<std::string> environment = {
        "QT_QPA_PLATFORM=offscreen",
        "KESTROVIA_EXIT_AFTER_PAINT=1",
        "KESTROVIA_ENVCHECK_PING_HOST=127.0.0.1",
        "KESTROVIA_REGISTRY_MACHINE=" + (temp.Path() / "machine.reg").string(),
        "KESTROVIA_REGISTRY_USER=" + (temp.Path() / "user.reg").string(),
        "KESTROVIA_OS_RELEASE=" + (temp.Path() / "no-os-release").string(),
        "TMPDIR=" + temp.Path().string(),
        "XDG_RUNTIME_DIR=" + temp.Path().string(),
    };
    for (auto _ : state) {
        if (!RunOnce(program, arguments, environment)) {
            state.SkipWithError(("cannot run " + program).c_str());
            return;
        }
    }
}

std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

void BM_PlainWindowFirstPaint(benchmark::State& state) { Measure(state, Self(), {kPlainWindowFlag}); }
BENCHMARK(BM_PlainWindowFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextWindowFirstPaint(benchmark::State& state) { Measure(state, Self(), {kTextWindowFlag}); }
BENCHMARK(BM_TextWindowFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnvcheckFirstPaint(benchmark::State& state) { Measure(state, KV_ENVCHECK_PATH, {}); }
BENCHMARK(BM_EnvcheckFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, followed by envcheck's ratio to each reference (medians of the runs).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const double envcheck = Median("BM_EnvcheckFirstPaint");
        const double plain = Median("BM_PlainWindowFirstPaint");
        const double text = Median("BM_TextWindowFirstPaint");
        if (envcheck > 0 && plain > 0)
            std::printf("envcheck / plain window (draws no text):        %.2fx\n", envcheck / plain);
        if (envcheck > 0 && text > 0)
            std::printf("envcheck / text window (report's fonts, lines): %.2fx  (goal: 1.30x or less)\n",
                        envcheck / text);
    }

private:
    double Median(const std::string& name) {
        auto found = times_.find(name);
        if (found == times_.end() || found->second.empty()) return 0;
        std::vector<double>& times = found->second;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], kPlainWindowFlag) == 0 || std::strcmp(argv[1], kTextWindowFlag) == 0)) {
        return RunReferenceWindow(argc, argv, std::strcmp(argv[1], kTextWindowFlag) == 0);
    }
    // By default the three run in several repetitions in random order, so that a machine
    // whose load changes during the run burdens them alike; flags given on the command line win.
    std::vector<char*> arguments(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=8";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    std::string minTime = "--benchmark_min_time=0.5";
    for (std::string* flag : {&repetitions, &interleaving, &minTime}) {
        const std::string name = flag->substr(0, flag->find('=') + 1);
        bool given = false;
        for (int i = 1; i < argc; ++i) given = given || std::strncmp(argv[i], name.c_str(), name.size()) == 0;
        if (!given) arguments.insert(arguments.begin() + 1, flag->data());
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
