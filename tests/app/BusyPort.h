// A loopback port that something else already listens on, for as long as the object lives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

class TBusyPort {
public:
    TBusyPort() {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FSocket >= 0 &&
            ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(FSocket, 1) == 0 &&
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            FPort = ntohs(address.sin_port);
        }
    }
    ~TBusyPort() {
        if (FSocket >= 0) {
            ::close(FSocket);
        }
    }
    TBusyPort(const TBusyPort&) = delete;
    TBusyPort& operator=(const TBusyPort&) = delete;

    uint16_t Port() const { return FPort; }

private:
    int FSocket = -1;
    uint16_t FPort = 0;
};

// A port free at the moment of asking.
inline uint16_t FreePort() {
    return TBusyPort().Port();
}
