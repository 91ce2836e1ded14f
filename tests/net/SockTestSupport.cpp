#include "SockTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <cerrno>
#include <stdexcept>

QString SockErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ESockError& e) {
        return e.Message;
    }
    return QStringLiteral("<no exception>");
}

namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

uint16_t UnusedPort() {
    const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(handle);
    return ntohs(address.sin_port);
}

TPeer::TPeer(uint16_t port, int receiveBuffer) {
    FHandle = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
        ::setsockopt(FHandle, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    const sockaddr_in address = Loopback(port);
    if (::connect(FHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        ::close(FHandle);
        throw std::runtime_error("peer could not connect");
    }
}

TPeer::~TPeer() {
    Close();
}

void TPeer::Send(const QByteArray& data) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(FHandle, data.constData() + sent,
                                 static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::runtime_error("peer could not send");
        }
        sent += n;
    }
}

QByteArray TPeer::Receive(qsizetype count) {
    QByteArray received;
    WaitUntil([&] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(FHandle, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
            if (n == 0) {
                FClosed = true;
            }
            break;
        }
        return received.size() >= count || FClosed;
    });
    return received;
}

QByteArray TPeer::ReceiveWithoutEvents(qsizetype count) {
    QByteArray received;
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    while (received.size() < count && !deadline.hasExpired()) {
        pollfd ready{FHandle, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(deadline.remainingTime())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t n = ::recv(FHandle, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        received.append(buffer, n);
    }
    return received;
}

bool TPeer::WaitClosed() {
    return WaitUntil([&] {
        char buffer[4096];
        const ssize_t n = ::recv(FHandle, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            FClosed = true;
        }
        return FClosed;
    });
}

void TPeer::Reset() {
    const linger abort{1, 0};
    ::setsockopt(FHandle, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}

void TPeer::Close() {
    if (FHandle != -1) {
        ::close(FHandle);
        FHandle = -1;
    }
}
