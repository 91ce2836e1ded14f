#include "SessionSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

TSessionSocket::TSessionSocket(int descriptor) : FDescriptor(descriptor) {
    // A reader that waits for each reply wakes the session straight out of its receive: one
    // system call where a poll would make two. Sends and the final drain still never block.
    const int flags = ::fcntl(FDescriptor, F_GETFL);
    if (flags < 0 || ::fcntl(FDescriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(FDescriptor);
        throw std::runtime_error(std::string("Cannot set a session's connection up: ") +
                                 std::strerror(error));
    }
}

TSessionSocket::~TSessionSocket() {
    Close();
}

void TSessionSocket::SetReceiveTimeOut(int timeoutMs) {
    const int wanted = timeoutMs < 0 ? 0 : timeoutMs;
    // The time left shrinks a little with every command; a time-out set a little earlier is
    // kept (the receive ends that much early and the caller asks again), so that a reader who
    // keeps sending costs no system call for it.
    if (FReceiveTimeOutMs != 0 && wanted != 0 && FReceiveTimeOutMs <= wanted &&
        wanted - FReceiveTimeOutMs <= wanted / 8) {
        return;
    }
    if (wanted == FReceiveTimeOutMs) {
        return;
    }
    timeval limit{wanted / 1000, static_cast<suseconds_t>(wanted % 1000) * 1000};
    if (::setsockopt(FDescriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0) {
        FReceiveTimeOutMs = wanted;
    }
}

TSessionSocket::TWait TSessionSocket::Receive(char* buffer, size_t size, int timeoutMs,
                                              ssize_t& received) {
    if (timeoutMs == 0) {
        return TWait::TimedOut;
    }
    SetReceiveTimeOut(timeoutMs);
    for (;;) {
        if (StopRequested()) {
            return TWait::Stopped;
        }
        const ssize_t got = ::recv(FDescriptor, buffer, size, 0);
        if (StopRequested()) {
            return TWait::Stopped;  // what the stop's shutdown let through is not served
        }
        if (got > 0) {
            received = got;
            return TWait::Ready;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return TWait::TimedOut;
        }
        received = -1;
        return TWait::Ready;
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

TSessionSocket::TWait TSessionSocket::WaitWritable(int timeoutMs) {
    pollfd polled{FDescriptor, POLLOUT, 0};
    for (;;) {
        if (StopRequested()) {
            return TWait::Stopped;
        }
        const int ready = ::poll(&polled, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (StopRequested()) {
            return TWait::Stopped;
        }
        // An error or hang-up counts as ready: the next send tells which it was.
        return ready > 0 ? TWait::Ready : TWait::TimedOut;
    }
}

void TSessionSocket::Close() {
    const std::lock_guard lock(FClosing);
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
    FStopRequested.store(true, std::memory_order_release);
    // Shutting the connection down wakes a receive or a poll that is waiting on it at once.
    const std::lock_guard lock(FClosing);
    if (FDescriptor >= 0) {
        ::shutdown(FDescriptor, SHUT_RDWR);
    }
}
