/*
 * Runs a helper program that holds a database open and ties the helper's life to this object. The
 * constructor spawns the helper with one pipe on its standard input and another on its standard
 * output, then blocks until it prints the line "ready". Any other line, or end of output, throws.
 * The destructor closes the input pipe, which ends the helper's wait, and then reaps it with
 * waitpid. Copying is deleted because one object owns the process and its pipe.
 */
#pragma once
// Starts the fb_hold_database helper on a database and waits until it holds it; the helper ends
// when this object goes (its standard input closes).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

extern char** environ;

namespace kv::fb::testing {

class HoldingProcess {
public:
    HoldingProcess(const std::string& helper, const std::string& database) {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, standard input reads from toChild and standard output writes to fromChild.
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        // The child closes its copies of the parent's ends, so closing input_ later gives it end
        // of file.
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(database.c_str()), nullptr};
        // posix_spawn takes helper as a path and does not search PATH.
        const int rc = posix_spawn(&pid_, helper.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // input_ is the only pipe end the object keeps. The parent's copies of the child's ends
        // were closed above, so a read sees end of file if the child exits.
        input_ = toChild[1];
        if (rc != 0) {
            ::close(fromChild[0]);
            throw std::runtime_error("cannot start " + helper);
        }
        // Reads one byte at a time, up to the first newline or end of file.
        std::string line;
        char c;
        while (::read(fromChild[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fromChild[0]);
        if (line != "ready") throw std::runtime_error("the holding process did not open " + database);
    }
    // Closing the input ends the helper's read loop, and waitpid then waits for it to exit.
    ~HoldingProcess() {
        ::close(input_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

private:
    pid_t pid_ = 0;
    int input_ = -1;
};

}  // namespace kv::fb::testing
