#include "LocalServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "Commands.h"
#include "Config.h"

TLocalServer::TLocalServer(const TSessionLimits& limits) : FLimits(limits) {
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    const QString address = FieldText(options.LocalAddress);
    const QString port = FieldText(options.LocalPort);
    SetOperationTimeOut(options.SocketTimeOut);
    SetMaxConnections(MaxNewsreaders);
    SavedAutoDial = TNNTPConfig().ReadEnableAutoDial();
    // Newsreaders talking to this machine must not make the system dial out.
    TNNTPConfig().WriteEnableAutoDial(0);
    if (address.isEmpty() || port.isEmpty()) {
        TNNTPConfig().WriteEnableAutoDial(SavedAutoDial ? 1 : 0);
        throw ELocalServer("Invalid Host Connect Parameters");
    }
    OnAccept = [this](TSockCtrl*, TSocketBase* socket) { ServerAccept(socket); };
    OnReject = [this](TSockCtrl*, TSocketBase* socket) { ServerReject(socket); };
    OnRead = [this](TSockCtrl*, TSocketBase* socket) { ServerRead(socket); };
    OnWrite = [this](TSockCtrl*, TSocketBase* socket) { ServerWrite(socket); };
    OnDisconnect = [this](TSockCtrl*, TSocketBase* socket) { EndSession(socket); };
    FIdleTimer.setSingleShot(true);
    FIdleTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FIdleTimer, &QTimer::timeout, this, [this] { CloseIdleSessions(); });
    SetPort(port);
    SetAddress(address);
}

TLocalServer::~TLocalServer() {
    FIdleTimer.stop();
    try {
        TNNTPConfig().WriteEnableAutoDial(SavedAutoDial ? 1 : 0);
    } catch (const std::exception& e) {
        qWarning("TLocalServer.Destroy Error:%s", e.what());
    }
    Sessions.clear();  // the base closes and frees the connections
}

void TLocalServer::Start() {
    Listen(SocketClassOf<TStreamSocket>());
}

uint16_t TLocalServer::ListeningPort() const {
    return ListenSocket() != nullptr ? ListenSocket()->LocalPort() : 0;
}

TConnectInfo* TLocalServer::FindSession(TSocketBase* socket) const {
    for (const auto& session : Sessions) {
        if (session->Socket == socket) {
            return session.get();
        }
    }
    return nullptr;
}

void TLocalServer::ServerAccept(TSocketBase* socket) {
    // Replies leave whole, so there is nothing to gain from holding small segments back.
    const int noDelay = 1;
    ::setsockopt(socket->Handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    Sessions.push_back(std::make_unique<TConnectInfo>(socket, FLimits.MaxPost));
    Sessions.back()->SendLine("200 Connection Accepted - posting OK");
    Sessions.back()->Flush();
    if (!FIdleTimer.isActive()) {
        WatchIdle();
    }
}

void TLocalServer::ServerReject(TSocketBase* socket) {
    if (socket->Connected()) {
        socket->SendText("500 Connection Rejected\r\n");
    }
}

void TLocalServer::EndSession(TSocketBase* socket) {
    const auto found =
        std::find_if(Sessions.begin(), Sessions.end(),
                     [socket](const auto& session) { return session->Socket == socket; });
    if (found == Sessions.end()) {
        return;
    }
    // Out of the list first: closing drains the connection through the read handler, which
    // must no longer find the session.
    std::unique_ptr<TConnectInfo> ended = std::move(*found);
    Sessions.erase(found);
    if (socket->Connected()) {
        socket->Close();
    }
}

bool TLocalServer::ReadInput(TConnectInfo& session) {
    char buffer[65536];
    const int size = session.Socket->RecvBuf(buffer, sizeof buffer);
    if (size <= 0) {
        return false;
    }
    session.Input.Append(buffer, size);
    if (session.ReceivingPost) {
        session.Touch();  // a slow post is busy as long as its data keeps coming
    }
    return true;
}

void TLocalServer::ServerRead(TSocketBase* socket) {
    TConnectInfo* session = FindSession(socket);
    if (session == nullptr || session->Quitting) {
        char discard[4096];  // a connection on its way out: take what comes and drop it
        while (socket->RecvBuf(discard, sizeof discard) > 0) {
        }
        return;
    }
    Service(*session);
}

void TLocalServer::ServerWrite(TSocketBase* socket) {
    TConnectInfo* session = FindSession(socket);
    if (session != nullptr) {
        Service(*session);
    }
}

void TLocalServer::Service(TConnectInfo& session) {
    TSocketBase* const socket = session.Socket;
    try {
        for (;;) {
            if (!session.Flush() || session.Backlog() > TConnectInfo::MaxBacklog) {
                return;  // the write notice brings us back
            }
            if (session.Quitting || !socket->Connected()) {
                EndSession(socket);
                return;
            }
            QByteArray line;
            bool tooLong = false;
            const qsizetype maxLength =
                session.ReceivingPost ? PostLineLimit(session) : TLineReader::MaxCommandLine;
            if (session.Input.TakeLine(line, maxLength, tooLong)) {
                if (session.ReceivingPost) {
                    HandlePostLine(session, line, tooLong);
                    continue;
                }
                session.Touch();
                if (tooLong) {
                    session.SendLine("501 line too long");
                } else {
                    HandleCommandLine(*this, session, WithoutLineEnd(line));
                }
                continue;
            }
            if (!ReadInput(session)) {
                return;
            }
        }
    } catch (const ESockError& e) {
        // The connection failed under us; the socket layer has closed it.
        qWarning("Local server: %s", e.what());
        EndSession(socket);
    }
}

void TLocalServer::WatchIdle() {
    if (Sessions.empty()) {
        return;  // the next newsreader to come starts the watch again
    }
    TConnectInfo::TClock::time_point earliest = Sessions.front()->LastActivity;
    for (const auto& session : Sessions) {
        earliest = std::min(earliest, session->LastActivity);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        earliest + FLimits.IdleTimeout - TConnectInfo::TClock::now());
    FIdleTimer.start(std::max(left, std::chrono::milliseconds(0)));
}

void TLocalServer::CloseIdleSessions() {
    const auto now = TConnectInfo::TClock::now();
    std::vector<TSocketBase*> idle;
    for (const auto& session : Sessions) {
        if (now - session->LastActivity >= FLimits.IdleTimeout) {
            idle.push_back(session->Socket);
        }
    }
    for (TSocketBase* socket : idle) {
        TConnectInfo* session = FindSession(socket);
        if (session == nullptr) {
            continue;
        }
        // RFC 3977 lets a server close a connection that has been inactive for a while. A
        // timer handler must not let a failure out into the event loop.
        try {
            session->SendLine("400 Idle too long, closing connection");
            session->Flush();
        } catch (const std::exception& e) {
            qWarning("Local server: %s", e.what());
        }
        try {
            EndSession(socket);
        } catch (const std::exception& e) {
            qWarning("Local server: %s", e.what());
        }
    }
    WatchIdle();
}
