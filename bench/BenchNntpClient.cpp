#include "BenchNntpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int TimeoutMs = 30000;
constexpr size_t ReadChunk = 256 * 1024;

}  // namespace

TBenchNntpClient::~TBenchNntpClient() {
    Close();
}

bool TBenchNntpClient::Connect(uint16_t port) {
    Close();
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0) {
        return false;
    }
    // Commands are small and sent whole: no reason to hold them back.
    const int noDelay = 1;
    ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    return Read(-1).Code / 100 == 2;
}

void TBenchNntpClient::Close() {
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
    FStart = FEnd = 0;
}

bool TBenchNntpClient::Send(std::string_view text) {
    size_t sent = 0;
    while (FSocket >= 0 && sent < text.size()) {
        const ssize_t n = ::send(FSocket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return FSocket >= 0;
}

bool TBenchNntpClient::Fill() {
    if (FSocket < 0) {
        return false;
    }
    if (FStart == FEnd) {
        FStart = FEnd = 0;
    } else if (FStart > FBuffer.size() / 2) {
        std::memmove(FBuffer.data(), FBuffer.data() + FStart, FEnd - FStart);
        FEnd -= FStart;
        FStart = 0;
    }
    if (FBuffer.size() - FEnd < ReadChunk) {
        FBuffer.resize(FEnd + ReadChunk);
    }
    for (;;) {
        const ssize_t n = ::recv(FSocket, FBuffer.data() + FEnd, FBuffer.size() - FEnd, 0);
        if (n > 0) {
            FEnd += static_cast<size_t>(n);
            return true;
        }
        if (n == 0) {
            return false;
        }
        pollfd poller{FSocket, POLLIN, 0};
        if (::poll(&poller, 1, TimeoutMs) <= 0) {
            return false;
        }
    }
}

size_t TBenchNntpClient::FindLineEnd(size_t from) {
    for (;;) {
        if (from + 1 < FEnd) {
            const void* found = ::memmem(FBuffer.data() + from, FEnd - from, "\r\n", 2);
            if (found != nullptr) {
                return static_cast<size_t>(static_cast<const char*>(found) - FBuffer.data());
            }
            from = FEnd - 1;
        }
        const size_t offset = FStart;
        if (!Fill()) {
            return std::string::npos;
        }
        from -= offset - FStart;  // the buffer may have moved down
    }
}

TBenchNntpClient::TReply TBenchNntpClient::Read(int blockCode, bool countLines) {
    TReply reply;
    const size_t statusEnd = FindLineEnd(FStart);
    if (statusEnd == std::string::npos) {
        return reply;
    }
    reply.Status.assign(FBuffer.data() + FStart, statusEnd - FStart);
    reply.Code = std::atoi(reply.Status.c_str());
    if (reply.Code != blockCode) {
        FStart = statusEnd + 2;
        return reply;
    }
    // The block ends at the first line that is a lone "."; dot-stuffing keeps every other line
    // from being one. The search starts at the status line's own line end, so an empty block is
    // found too. What has been counted is let go as the block arrives, so a long one never piles
    // up here; offsets are kept from FStart, as filling may move what is buffered down.
    static constexpr char End[] = "\r\n.\r\n";
    constexpr size_t EndSize = sizeof End - 1;
    size_t searchFrom = statusEnd - FStart;
    size_t countFrom = searchFrom + 2;
    const auto count = [&](size_t to) {
        if (countLines) {
            const char* base = FBuffer.data() + FStart;
            reply.Lines += static_cast<size_t>(std::count(base + countFrom, base + to, '\n'));
        }
        reply.Bytes += to - countFrom;
    };
    for (;;) {
        const size_t filled = FEnd - FStart;
        if (filled >= searchFrom + EndSize) {
            const char* base = FBuffer.data() + FStart;
            const void* found = ::memmem(base + searchFrom, filled - searchFrom, End, EndSize);
            if (found != nullptr) {
                const size_t blockEnd =
                    static_cast<size_t>(static_cast<const char*>(found) - base) + EndSize;
                count(blockEnd);
                reply.Lines -= countLines ? 1 : 0;  // the end line
                FStart += blockEnd;
                return reply;
            }
            searchFrom = filled - (EndSize - 1);
            if (searchFrom > countFrom) {
                count(searchFrom);
                FStart += searchFrom;
                searchFrom = countFrom = 0;
            }
        }
        if (!Fill()) {
            reply.Code = 0;
            return reply;
        }
    }
}

TBenchNntpClient::TReply TBenchNntpClient::Command(std::string_view line, int blockCode,
                                                   bool countLines) {
    std::string text(line);
    text += "\r\n";
    if (!Send(text)) {
        return {};
    }
    return Read(blockCode, countLines);
}
