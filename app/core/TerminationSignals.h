// SIGINT and SIGTERM as events: while an object of this class lives, either signal runs a
// function on the thread that created it, from its event loop, instead of killing the process.
// One object at a time.
#pragma once

#include <functional>
#include <memory>

#include "UniqueFd.h"

class QSocketNotifier;

class TTerminationSignals {
public:
    explicit TTerminationSignals(std::function<void()> onSignal);
    ~TTerminationSignals();
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    // True once a signal has arrived, even before the event loop has run.
    static bool Raised();

private:
    TUniqueFd FRead;
    TUniqueFd FWrite;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::function<void()> FOnSignal;
};
