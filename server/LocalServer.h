// The local news server that newsreaders on this machine talk to: listens on the address and
// port of the options (for "localhost" on 127.0.0.1 and, where the machine has IPv6, on ::1 as
// well), and hands each newsreader's connection to a session thread of its own (see
// SessionThread.h), at most MaxNewsreaders at once, whichever address it came to. Lives in the
// listener thread.
#pragma once

#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

#include "SessionLimits.h"
#include "SessionThread.h"
#include "SockCtrl.h"

class ELocalServer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLocalServer : public TServerSocket {
public:
    static constexpr int MaxNewsreaders = 3;

    // Reads the options and holds the system's auto-dial switch at 0 until destroyed. Raises
    // ELocalServer "Invalid Host Connect Parameters" when the local address or port is empty.
    explicit TLocalServer(const TSessionLimits& limits = {});
    // Stops every session and closes its connection.
    ~TLocalServer() override;

    // Starts listening; raises ESockError when the address cannot be used. ::1 beside
    // 127.0.0.1 is only a help: a machine without IPv6 is served on 127.0.0.1 alone.
    void Start();
    // The port the server listens on (useful when the options ask for any free port, "0").
    uint16_t ListeningPort() const;

    bool SavedAutoDial = true;

private:
    // Newsreaders that look "localhost" up get ::1 first on most machines, and not every one
    // goes on to 127.0.0.1 when nobody answers there.
    void ListenOnIPv6Loopback();
    void ServerAccept(TSocketBase* socket);
    void Reject(TSocketBase* socket);
    // Input of a connection the socket layer still holds: a refused newsreader's is dropped.
    void ServerRead(TSocketBase* socket);

    const TSessionLimits FLimits;
    std::vector<std::unique_ptr<TSessionThread>> FSessions;
    TSocketBase* FHandedOver = nullptr;  // its input belongs to its session thread
    // The second listener, on ::1, when the address is "localhost"; its connections are
    // accepted, counted and handed over as the first one's are.
    std::unique_ptr<TServerSocket> FIPv6Loopback;
};
