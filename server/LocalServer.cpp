#include "LocalServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QtGlobal>
#include <algorithm>

#include "Commands.h"
#include "Config.h"

TLocalServer::TLocalServer() {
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
    SetPort(port);
    SetAddress(address);
}

TLocalServer::~TLocalServer() {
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
    Sessions.push_back(std::make_unique<TConnectInfo>(socket));
    Sessions.back()->SendLine("200 Connection Accepted - posting OK");
    Sessions.back()->Flush();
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
            if (session.Input.TakeLine(line, !session.ReceivingPost, tooLong)) {
                if (tooLong) {
                    session.SendLine("501 line too long");
                } else if (session.ReceivingPost) {
                    HandlePostLine(session, line);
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
