// Typing a password at a terminal without it showing: while one lives, the terminal on standard
// input does not echo. Its echo comes back when the object goes, and also when the program is
// interrupted or ended by a signal meanwhile, so that a Ctrl+C does not leave the terminal blind.
#pragma once

#include <signal.h>
#include <termios.h>

#include <iterator>

class TUnechoedInput {
public:
    // Does nothing when standard input is not a terminal (a file or a pipe shows nothing).
    TUnechoedInput();
    ~TUnechoedInput();
    TUnechoedInput(const TUnechoedInput&) = delete;
    TUnechoedInput& operator=(const TUnechoedInput&) = delete;

    // True when standard input is a terminal whose echo is off now.
    bool Active() const { return FActive; }

private:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

    void PutHandlersBack();

    bool FActive = false;
    struct sigaction FPrevious[std::size(Signals)] = {};
};
