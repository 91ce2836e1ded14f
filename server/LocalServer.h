// The local news server that newsreaders on this machine talk to: listens on the address and
// port of the options, greets each newsreader, keeps a session per connection and runs its
// command lines through the command table. Lives in the listener thread.
#pragma once

#include <QString>
#include <QTimer>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ConnectInfo.h"
#include "Fat.h"
#include "SessionLimits.h"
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
    ~TLocalServer() override;

    // Starts listening; raises ESockError when the address cannot be used.
    void Start();
    // The port the server listens on (useful when the options ask for any free port, "0").
    uint16_t ListeningPort() const;

    bool SavedAutoDial = true;
    std::vector<std::unique_ptr<TConnectInfo>> Sessions;
    TFat GroupList;

private:
    TConnectInfo* FindSession(TSocketBase* socket) const;
    void ServerAccept(TSocketBase* socket);
    void ServerReject(TSocketBase* socket);
    void ServerRead(TSocketBase* socket);
    void ServerWrite(TSocketBase* socket);
    void EndSession(TSocketBase* socket);
    // Runs the session's complete lines in order, reading more as it goes, until nothing more
    // has arrived or its replies wait for the newsreader to catch up.
    void Service(TConnectInfo& session);
    // Reads what has arrived; false when nothing had.
    bool ReadInput(TConnectInfo& session);
    // Closes the sessions idle too long, then waits for the next one that could be.
    void CloseIdleSessions();
    void WatchIdle();

    const TSessionLimits FLimits;
    QTimer FIdleTimer;  // one shot, at the earliest moment a session can have been idle too long
};
