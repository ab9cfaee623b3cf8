/*
 * Runs a program as a child process with a merged environment and tracks its exit, and saves a
 * picture of the X root window. The constructor spawns the child. IsRunning reaps it without
 * blocking and caches the exit code. WaitForExit polls IsRunning and returns the code. The
 * destructor kills and reaps a child still running. SaveRootWindowPng opens its own X connection,
 * reads the whole root window and writes it out with QImage.
 */
#include "tests/Programs/hotbutton/ProgramProcess.h"

#include <QImage>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace kv::testing {

ProgramProcess::ProgramProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The key is the text before '='. The test's entries below replace inherited ones of the
        // same name.
        variables[text.substr(0, text.find('='))] = text;
    }
    for (const std::string& text : environment) {
        variables[text.substr(0, text.find('='))] = text;
    }
    std::vector<std::string> argumentTexts{program.string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers point into argumentTexts and the map's strings, which outlive the posix_spawn
    // call.
    for (std::string& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& [name, text] : variables) envp.push_back(text.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start " + program.string());
    }
}

ProgramProcess::~ProgramProcess() {
    // IsRunning reaps a child that has already ended. One still running is killed and waited for,
    // so no child outlives the object.
    if (IsRunning()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool ProgramProcess::IsRunning() {
    if (exitCode_) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        // A child killed by signal 9 reports 137.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    // When waitpid fails it returns -1. The method then reports false while exitCode_ stays empty.
    return done == 0;
}

std::optional<int> ProgramProcess::WaitForExit(std::chrono::milliseconds timeout) {
    // After a timeout, exitCode_ is still nullopt.
    WaitUntil([this] { return !IsRunning(); }, timeout);
    return exitCode_;
}

bool SaveRootWindowPng(const std::filesystem::path& file) {
    int screenNumber = 0;
    // A null display name makes xcb use DISPLAY and fill in the screen number.
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns a connection object even on error, and that object must still be
        // disconnected.
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The loop steps the roots iterator forward to the screen named by DISPLAY.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, ~0u),
        nullptr);
    bool saved = false;
    // A 24-bit server hands out 32 bits per pixel in the byte order QImage calls RGB32.
    if (image != nullptr && image->depth == 24 &&
        xcb_get_image_data_length(image) == screen->width_in_pixels * screen->height_in_pixels * 4) {
        const QImage picture(xcb_get_image_data(image), screen->width_in_pixels, screen->height_in_pixels,
                             QImage::Format_RGB32);
        std::filesystem::create_directories(file.parent_path());
        // copy() gives the image its own pixels, detached from the reply buffer that is freed
        // below.
        saved = picture.copy().save(QString::fromStdString(file.string()), "PNG");
    }
    // xcb replies are malloc'd, so a null reply is also fine to free here.
    std::free(image);
    xcb_disconnect(connection);
    return saved;
}

}  // namespace kv::testing
