// Helpers for the socket layer's tests: bounded waits that keep the event loop running, a plain
// BSD socket peer on the other end of a loopback connection, a gate that holds lookups back, and
// components that publish what the tests need.
#pragma once

#include "EventWait.h"
#include "LookupGate.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <future>

#include "SockCtrl.h"

// The message of the ESockError the action raises, or "<no exception>".
QString SockErrorOf(const std::function<void()>& action);

// A port on 127.0.0.1 that nobody listens on (bound once, then given back).
uint16_t UnusedPort();

// The far end of a connection, made with the platform's sockets directly.
class TPeer {
public:
    // Connects to 127.0.0.1:port; a receive buffer size of 0 keeps the platform's default.
    explicit TPeer(uint16_t port, int receiveBuffer = 0);
    ~TPeer();
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;

    void Send(const QByteArray& data);
    // Collects until `count` bytes have come (or the peer's end closed), running events.
    QByteArray Receive(qsizetype count);
    // The same for a thread without an event loop: plain waiting, at most ten seconds.
    QByteArray ReceiveWithoutEvents(qsizetype count);
    // True once the other end has closed, running events while waiting.
    bool WaitClosed();
    // Closes with a reset instead of an orderly close.
    void Reset();
    void Close();

private:
    int FHandle = -1;
    bool FClosed = false;
};

// A client component with its protected surface published, as a derived client does.
class TTestClient : public TCustomClientSocket {
public:
    using TCustomClientSocket::ClientOptions;
    using TCustomClientSocket::OnConnect;
    using TCustomClientSocket::SetClientOptions;
    using TCustomClientSocket::TCustomClientSocket;
    using TSockCtrl::FSocketClass;
    using TSockCtrl::OnAsyncComplete;
    using TSockCtrl::OnDisconnect;
    using TSockCtrl::OnInfo;
    using TSockCtrl::OnRead;
    using TSockCtrl::OnTimeOut;
    using TSockCtrl::OnWrite;
    using TSockCtrl::SetAddress;
    using TSockCtrl::SetPort;
    using TSockCtrl::SetProtocol;
};

// A server that also publishes OnTimeOut.
class TTestServer : public TServerSocket {
public:
    using TServerSocket::TServerSocket;
    using TSockCtrl::OnTimeOut;
};
