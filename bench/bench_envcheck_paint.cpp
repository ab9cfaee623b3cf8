// Start-up cost of envcheck: from starting the process to the first paint of its window, beside
// a minimal Qt window measured the same way. Goal: envcheck within 1.5 times the minimal window.
//
// Each iteration starts a fresh process on the offscreen platform with KESTROVIA_EXIT_AFTER_PAINT=1
// and waits for it to end. envcheck reads an empty temporary machine hive (an unknown version:
// a failing report) and pings the local host, so the network does not enter the figure.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kMinimalWindowFlag = "--minimal-window";

// The reference program: one plain window of envcheck's size that ends after its first paint.
int RunMinimalWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(419, 260);
    class ExitAfterPaint : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override {
            // Ends the way envcheck's KESTROVIA_EXIT_AFTER_PAINT does, so teardown counts for neither.
            if (event->type() == QEvent::Paint) {
                QTimer::singleShot(0, [] { ::_exit(0); });
            }
            return QObject::eventFilter(watched, event);
        }
    };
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

void BM_MinimalQtWindowFirstPaint(benchmark::State& state) {
    Measure(state, fs::read_symlink("/proc/self/exe").string(), {kMinimalWindowFlag});
}
BENCHMARK(BM_MinimalQtWindowFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnvcheckFirstPaint(benchmark::State& state) { Measure(state, KV_ENVCHECK_PATH, {}); }
BENCHMARK(BM_EnvcheckFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], kMinimalWindowFlag) == 0) {
        return RunMinimalWindow(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
