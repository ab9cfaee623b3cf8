#pragma once
// Window-test helpers shared by the program tests: run one of our programs as a child process
// (on the current DISPLAY, with extra environment) and take a picture of the X root window.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace kv::testing {

class ProgramProcess {
public:
    // Starts program with the arguments; environment entries are "NAME=value" added to (or
    // replacing in) the test's own environment. Throws std::runtime_error when it cannot start.
    ProgramProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {});
    // Kills the program if it still runs.
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Waits up to timeout for the program to end; its exit code (128 + signal when killed),
    // nullopt while it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    bool IsRunning();

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// Saves the whole X root window of the current DISPLAY as a PNG; false when it cannot.
bool SaveRootWindowPng(const std::filesystem::path& file);

// Polls condition every 20 ms until it holds or timeout passes; its last result.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        ::usleep(20000);
    }
}

}  // namespace kv::testing
