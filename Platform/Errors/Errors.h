#pragma once
// The root of the project's exception hierarchy. Every layer derives its own errors from
// kv::Error so callers can catch "anything the system raised" in one place, and the message
// is always the system's own text, exactly as the user or the log must see it.
#include <stdexcept>
#include <string>

namespace kv {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kv
