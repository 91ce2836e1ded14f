#include "UnechoedInput.h"

#include <unistd.h>

#include <iterator>

namespace {

// One terminal, one program: the settings to put back, for the object and the signal handler.
termios SavedSettings;

void RestoreSettings() {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedSettings);
}

// Puts the echo back, then lets the signal do what it would have done.
void RestoreAndRaise(int signal) {
    RestoreSettings();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

TUnechoedInput::TUnechoedInput() {
    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &SavedSettings) != 0) {
        return;
    }
    struct sigaction restoring = {};
    restoring.sa_handler = RestoreAndRaise;
    sigemptyset(&restoring.sa_mask);
    for (size_t i = 0; i < std::size(Signals); ++i) {
        ::sigaction(Signals[i], &restoring, &FPrevious[i]);
    }
    termios quiet = SavedSettings;
    // The line end the user types is not echoed either; the caller moves to the next line.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    FActive = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    if (!FActive) {
        PutHandlersBack();
    }
}

void TUnechoedInput::PutHandlersBack() {
    for (size_t i = 0; i < std::size(Signals); ++i) {
        ::sigaction(Signals[i], &FPrevious[i], nullptr);
    }
}

TUnechoedInput::~TUnechoedInput() {
    if (!FActive) {
        return;
    }
    RestoreSettings();
    PutHandlersBack();
}
