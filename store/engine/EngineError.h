#pragma once

#include <stdexcept>
#include <string>

// An error of the store's engine: a missing table, field or tag, an expression that does not
// parse, or a failure of the database underneath. Carries the engine's message.
class EEngineError : public std::runtime_error {
public:
    explicit EEngineError(const std::string& message) : std::runtime_error(message) {}
};
