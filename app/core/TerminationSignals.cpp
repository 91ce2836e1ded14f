#include "TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <stdexcept>

namespace {

// Only what a signal handler may touch.
volatile sig_atomic_t SignalRaised = 0;
volatile sig_atomic_t SignalPipe = -1;

struct sigaction PreviousInt;
struct sigaction PreviousTerm;

void OnTerminationSignal(int) {
    const int savedErrno = errno;
    SignalRaised = 1;
    if (SignalPipe >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(SignalPipe, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> onSignal)
    : FOnSignal(std::move(onSignal)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("Cannot create the pipe for termination signals");
    }
    FRead.Reset(fds[0]);
    FWrite.Reset(fds[1]);
    SignalRaised = 0;
    SignalPipe = FWrite.Get();
    FNotifier = std::make_unique<QSocketNotifier>(FRead.Get(), QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [this] {
        char buffer[16];
        while (::read(FRead.Get(), buffer, sizeof(buffer)) > 0) {
        }
        if (FOnSignal) {
            FOnSignal();
        }
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &PreviousInt);
    ::sigaction(SIGTERM, &action, &PreviousTerm);
}

TTerminationSignals::~TTerminationSignals() {
    ::sigaction(SIGINT, &PreviousInt, nullptr);
    ::sigaction(SIGTERM, &PreviousTerm, nullptr);
    SignalPipe = -1;
    FNotifier.reset();
}

bool TTerminationSignals::Raised() {
    return SignalRaised != 0;
}
