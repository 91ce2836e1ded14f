#include "LocalServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QtGlobal>
#include <algorithm>
#include <exception>

#include "Config.h"

namespace {

// The socket layer's own limit is left far above ours: every connection leaves its list at
// once, handed over or refused, and the sessions are counted here.
constexpr int SocketLayerConnections = 64;

}  // namespace

TLocalServer::TLocalServer(const TSessionLimits& limits) : FLimits(limits) {
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    const QString address = FieldText(options.LocalAddress);
    const QString port = FieldText(options.LocalPort);
    SetOperationTimeOut(options.SocketTimeOut);
    SetMaxConnections(SocketLayerConnections);
    SavedAutoDial = TNNTPConfig().ReadEnableAutoDial();
    // Newsreaders talking to this machine must not make the system dial out.
    TNNTPConfig().WriteEnableAutoDial(0);
    if (address.isEmpty() || port.isEmpty()) {
        TNNTPConfig().WriteEnableAutoDial(SavedAutoDial ? 1 : 0);
        throw ELocalServer("Invalid Host Connect Parameters");
    }
    OnAccept = [this](TSockCtrl*, TSocketBase* socket) { ServerAccept(socket); };
    OnReject = [this](TSockCtrl*, TSocketBase* socket) { Reject(socket); };
    OnRead = [this](TSockCtrl*, TSocketBase* socket) { ServerRead(socket); };
    try {
        SetPort(port);
        SetAddress(address);
    } catch (...) {
        // A constructor that throws runs no destructor: the switch goes back here.
        TNNTPConfig().WriteEnableAutoDial(SavedAutoDial ? 1 : 0);
        throw;
    }
}

TLocalServer::~TLocalServer() {
    FIPv6Loopback.reset();
    FSessions.clear();  // each stops, closes its connection and ends its thread
    try {
        TNNTPConfig().WriteEnableAutoDial(SavedAutoDial ? 1 : 0);
    } catch (const std::exception& e) {
        qWarning("TLocalServer.Destroy Error:%s", e.what());
    }
}

void TLocalServer::Start() {
    Listen(SocketClassOf<TStreamSocket>());
    ListenOnIPv6Loopback();
}

void TLocalServer::ListenOnIPv6Loopback() {
    if (Address().trimmed().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 ||
        ListenSocket()->Address().Family != TSockAddress::IPv4) {
        return;  // another address, or "localhost" is ::1 on this machine and listened on already
    }
    auto listener = std::make_unique<TServerSocket>();
    listener->SetMaxConnections(SocketLayerConnections);
    listener->OnAccept = [this](TSockCtrl*, TSocketBase* socket) { ServerAccept(socket); };
    listener->OnReject = [this](TSockCtrl*, TSocketBase* socket) { Reject(socket); };
    listener->OnRead = [this](TSockCtrl*, TSocketBase* socket) { ServerRead(socket); };
    listener->SetAddress(QStringLiteral("::1"));
    // The same port, also when the system chose it for 127.0.0.1.
    listener->SetPort(QString::number(ListeningPort()));
    try {
        listener->Listen(SocketClassOf<TStreamSocket>());
    } catch (const ESockError& e) {
        // IPv6 switched off (no such family, or no ::1) is this machine's way, and 127.0.0.1
        // serves alone; a port another program holds on ::1 is worth a word.
        if (listener->ListenSocket()->LastError() == WSAEADDRINUSE) {
            qWarning(
                "Local server: port %u of ::1 is taken (%s); newsreaders are served on "
                "127.0.0.1 only",
                static_cast<unsigned>(ListeningPort()), e.what());
        }
        return;
    }
    FIPv6Loopback = std::move(listener);
}

uint16_t TLocalServer::ListeningPort() const {
    return ListenSocket() != nullptr ? ListenSocket()->LocalPort() : 0;
}

void TLocalServer::ServerAccept(TSocketBase* socket) {
    std::erase_if(FSessions, [](const auto& session) { return session->Ended(); });
    if (FSessions.size() >= static_cast<size_t>(MaxNewsreaders)) {
        Reject(socket);
        socket->Close();
        return;
    }
    // Replies leave whole, so there is nothing to gain from holding small segments back.
    const int noDelay = 1;
    ::setsockopt(socket->Handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // The session gets a descriptor of its own; the socket layer lets go of its one, so that
    // nothing of the connection is watched or read in this thread any more.
    const int descriptor = ::fcntl(socket->Handle(), F_DUPFD_CLOEXEC, 0);
    FHandedOver = socket;
    socket->Close();
    FHandedOver = nullptr;
    if (descriptor < 0) {
        qWarning("Local server: cannot take a connection over");
        return;
    }
    try {
        FSessions.push_back(std::make_unique<TSessionThread>(descriptor, FLimits));
    } catch (const std::exception& e) {
        qWarning("Local server: %s", e.what());
    }
}

void TLocalServer::Reject(TSocketBase* socket) {
    if (socket->Connected()) {
        socket->SendText("500 Connection Rejected\r\n");
    }
}

void TLocalServer::ServerRead(TSocketBase* socket) {
    if (socket == FHandedOver) {
        return;
    }
    char discard[4096];
    while (socket->RecvBuf(discard, sizeof discard) > 0) {
    }
}
