// keymover: moves the suite's settings to the key of its current name, first for the current
// user, then for the machine. No arguments, no output, exit code 0 when nothing goes wrong.
#include <exception>
#include <iostream>

#include "Programs/keymover/Mover.h"

int main() {
    try {
        kv::keymover::MoveSettings(kv::registry::Root::CurrentUser);
        kv::keymover::MoveSettings(kv::registry::Root::LocalMachine);
    } catch (const std::exception& error) {
        // The next root is left alone: nothing is moved after a failure.
        std::cerr << "keymover: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
