#include "SessionSocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

TSessionSocket::TSessionSocket(int descriptor)
    : FDescriptor(descriptor), FStopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (FStopEvent < 0) {
        const int error = errno;
        ::close(FDescriptor);
        throw std::runtime_error(std::string("Cannot make a session's stop signal: ") +
                                 std::strerror(error));
    }
}

TSessionSocket::~TSessionSocket() {
    Close();
    ::close(FStopEvent);
}

ssize_t TSessionSocket::Receive(char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = ::recv(FDescriptor, buffer, size, MSG_DONTWAIT);
        if (got > 0) {
            return got;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        return -1;
    }
}

ssize_t TSessionSocket::Send(const char* data, size_t size) {
    for (;;) {
        // No SIGPIPE: a newsreader that has gone ends its session, not the program.
        const ssize_t sent = ::send(FDescriptor, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            return sent;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

TSessionSocket::TWait TSessionSocket::Wait(bool forWriting, int timeoutMs) {
    pollfd polled[2] = {
        {FDescriptor, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0},
        {FStopEvent, POLLIN, 0},
    };
    for (;;) {
        if (StopRequested()) {
            return TWait::Stopped;
        }
        const int ready = ::poll(polled, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (polled[1].revents != 0 || StopRequested()) {
            return TWait::Stopped;
        }
        // An error or hang-up counts as ready: the next receive or send tells which it was.
        return ready > 0 ? TWait::Ready : TWait::TimedOut;
    }
}

void TSessionSocket::Close() {
    if (FDescriptor < 0) {
        return;
    }
    // The replies already sent go out before the end of the stream; input still arriving is
    // taken and dropped, so the close is an orderly one and not a reset.
    ::shutdown(FDescriptor, SHUT_WR);
    char discard[4096];
    while (::recv(FDescriptor, discard, sizeof discard, MSG_DONTWAIT) > 0) {
    }
    ::close(FDescriptor);
    FDescriptor = -1;
}

void TSessionSocket::Stop() {
    FStopRequested.store(true, std::memory_order_relaxed);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(FStopEvent, &one, sizeof one);
}
