#include "NntpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

using TClock = std::chrono::steady_clock;

int Remaining(TClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TNntpTestClient::~TNntpTestClient() {
    Disconnect();
}

bool TNntpTestClient::Connect(uint16_t port, const char* address) {
    Disconnect();
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address, &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address, &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    FSocket = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FClosed = false;
    FBuffer.clear();
    return FSocket >= 0 && ::connect(FSocket, reinterpret_cast<sockaddr*>(&storage), length) == 0;
}

void TNntpTestClient::Disconnect() {
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
}

void TNntpTestClient::SendRaw(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (FSocket >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(FSocket, bytes.constData() + sent,
                                 static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += n;
    }
}

QByteArray TNntpTestClient::Command(const QByteArray& line) {
    SendRaw(line + "\r\n");
    return ReadLine();
}

bool TNntpTestClient::Fill(int timeoutMs) {
    if (FSocket < 0 || FClosed) {
        return false;
    }
    pollfd poller{FSocket, POLLIN, 0};
    if (::poll(&poller, 1, timeoutMs) <= 0) {
        return false;
    }
    char chunk[65536];
    const ssize_t n = ::recv(FSocket, chunk, sizeof chunk, 0);
    if (n <= 0) {
        FClosed = true;
        return false;
    }
    FBuffer.append(chunk, n);
    return true;
}

QByteArray TNntpTestClient::ReadLine(int timeoutMs) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const qsizetype end = FBuffer.indexOf("\r\n");
        if (end >= 0) {
            const QByteArray line = FBuffer.left(end);
            FBuffer.remove(0, end + 2);
            return line;
        }
        if (!Fill(Remaining(deadline))) {
            return FClosed ? "<closed>" : "<timeout>";
        }
    }
}

QByteArrayList TNntpTestClient::ReadBlock(int timeoutMs) {
    QByteArrayList lines;
    for (;;) {
        const QByteArray line = ReadLine(timeoutMs);
        if (line == ".") {
            return lines;
        }
        lines << line;
        if (line == "<closed>" || line == "<timeout>") {
            return lines;
        }
    }
}

QByteArray TNntpTestClient::ReadBytes(qsizetype size, int timeoutMs) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    while (FBuffer.size() < size && Fill(Remaining(deadline))) {
    }
    const QByteArray bytes = FBuffer.left(size);
    FBuffer.remove(0, bytes.size());
    return bytes;
}

bool TNntpTestClient::WaitClosed(int timeoutMs) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    while (!FClosed && Remaining(deadline) > 0) {
        Fill(Remaining(deadline));
    }
    return FClosed;
}
