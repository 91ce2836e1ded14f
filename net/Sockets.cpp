#include "Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <exception>

#include "SockCtrl.h"
#include "SockErrors.h"
#include "SockModule.h"
#include "TlsSession.h"

namespace {

std::atomic<uint64_t> NextGeneration{1};

// Reads and writes hand over at most this much per short string.
constexpr int ShortStringMax = 255;

sockaddr_in ToSockaddr(const TSockAddress& address) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = address.Port;
    result.sin_addr.s_addr = address.Addr;
    return result;
}

TSockAddress FromSockaddr(const sockaddr_in& address) {
    TSockAddress result;
    result.Family = AF_INET;
    result.Port = address.sin_port;
    result.Addr = address.sin_addr.s_addr;
    return result;
}

QString DottedText(uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in, text, sizeof text);
    return QString::fromLatin1(text);
}

void RequireStarted() {
    if (!TSockModule::Instance().Started()) {
        RaiseSockError(WSANOTINITIALISED, WSANOTINITIALISED);
    }
}

// Gives the platform socket back on every way out of an opening that did not finish.
class TOpeningGuard {
public:
    explicit TOpeningGuard(std::function<void()> undo) : FUndo(std::move(undo)) {}
    ~TOpeningGuard() {
        if (FUndo) {
            FUndo();
        }
    }
    TOpeningGuard(const TOpeningGuard&) = delete;
    TOpeningGuard& operator=(const TOpeningGuard&) = delete;
    void Dismiss() { FUndo = nullptr; }

private:
    std::function<void()> FUndo;
};

}  // namespace

// ---- TSocketBase ----------------------------------------------------------------------------

TSocketBase::TSocketBase(TSockCtrl* owner) : FOwner(owner) {}

TSocketBase::~TSocketBase() {
    ReleaseHandle();
}

void TSocketBase::DoRead() {
    FOwner->RaiseEvent(sekRead, this);
}
void TSocketBase::DoWrite() {
    FOwner->RaiseEvent(sekWrite, this);
}
void TSocketBase::DoAccept() {
    FOwner->RaiseEvent(sekAccept, this);
}
void TSocketBase::DoConnect() {
    FOwner->RaiseEvent(sekConnect, this);
}
void TSocketBase::DoDisconnect() {
    FOwner->RaiseEvent(sekDisconnect, this);
}
void TSocketBase::DoTimeOut() {
    FOwner->RaiseEvent(sekTimeOut, this);
}
void TSocketBase::DoReject() {
    FOwner->RaiseEvent(sekReject, this);
}

void TSocketBase::DoInfo(int code) {
    if (code == siListening) {
        FState = stListening;
    } else if (code == siClosed) {
        FState = stClosed;
    }
    FOwner->RaiseInfo(code, this);
}

void TSocketBase::Close() {
    if (FSocket == -1 && FState == stClosed) {
        return;  // closed already; nothing more to report
    }
    std::exception_ptr failure;
    if (FState == stConnected) {
        FState = stClosing;
        if (FOwner->HasReadHandler()) {
            try {
                // Let the owner take what has arrived. A read event that takes nothing ends the
                // drain, or a handler that does not read would hold the close up for ever.
                while (FSocket != -1 && FState == stClosing && BytesAvailable() > 0) {
                    const int64_t before = FReceived;
                    DoRead();
                    if (FReceived == before) {
                        break;
                    }
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (FSocket == -1 && FState == stClosed) {
            // A handler closed it meanwhile and has reported it.
            if (failure) {
                std::rethrow_exception(failure);
            }
            return;
        }
    }
    if (FTls) {
        FTls->Shutdown();
    }
    ReleaseHandle();
    FOwner->StopTimeOut(this);
    FOwner->PostRelease(this);
    DoInfo(siClosed);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

int TSocketBase::SendText(const QByteArray& text) {
    const QByteArray shortString = text.left(ShortStringMax);
    const int taken = SendBuf(shortString.constData(), static_cast<int>(shortString.size()));
    FBytesSent = taken;
    return taken;
}

QByteArray TSocketBase::RecvText() {
    char buffer[ShortStringMax];
    const int got = RecvBuf(buffer, ShortStringMax);
    return QByteArray(buffer, got);
}

int TSocketBase::BytesAvailable() {
    // Through TLS the socket's count is an upper bound of what a read gives (records carry more
    // than their text); the session's own decrypted bytes come on top.
    const int pending = FTls ? FTls->Pending() : 0;
    int count = 0;
    if (::ioctl(FSocket, FIONREAD, &count) < 0) {
        Fail(LastSocketError(), smBytesAvailable);
    }
    FLastError = 0;
    // The count is 16 bits wide; a larger backlog reads as the most it can say, never as a
    // wrapped-round small number or zero.
    return std::clamp(count + pending, 0, 0xFFFF);
}

QString TSocketBase::AddressText() const {
    return DottedText(FAddress.Addr);
}

uint16_t TSocketBase::PortNumber() const {
    return ntohs(FAddress.Port);
}

uint16_t TSocketBase::LocalPort() {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(FSocket, reinterpret_cast<sockaddr*>(&bound), &length) < 0) {
        Fail(LastSocketError(), smGetSockName);
    }
    return ntohs(bound.sin_port);
}

void TSocketBase::CreateHandle() {
    const int type = FOwner->SocketTypeForProtocol();
    if (type == 0) {
        Fail(WSAEPROTONOSUPPORT, smCreatingSocket);
    }
    SetSocketType(type);
    const int kind = type == styStream ? SOCK_STREAM : type == styDatagram ? SOCK_DGRAM : SOCK_RAW;
    const int handle = ::socket(AF_INET, kind | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        Fail(LastSocketError(), smCreatingSocket);
    }
    FSocket = handle;
    FGeneration = NextGeneration++;
    FCloseNoticed = false;
    FLastError = 0;
}

void TSocketBase::FillAddress() {
    TSockCtrl& owner = *FOwner;
    if (owner.FHostName.isEmpty() && owner.FIPAddress.isEmpty()) {
        Fail(0, smNoAddress);
    }
    if (!owner.FHostName.isEmpty()) {
        const TLookupResult found = owner.WaitForLookup(lkHostByName, owner.FHostName, 0, this);
        if (found.Error != 0) {
            Fail(found.Error, smFindingAddress);
        }
        owner.FIPAddress = found.Addresses.first();
    }
    if (owner.FPortIsService) {
        const TLookupResult found = owner.WaitForLookup(lkServByName, owner.FService, 0, this);
        if (found.Error != 0) {
            Fail(found.Error, smAsyncGetServByName);
        }
        owner.FPort = found.Port;
    }
    in_addr address{};
    if (inet_pton(AF_INET, owner.FIPAddress.toLatin1().constData(), &address) != 1) {
        Fail(WSAEINVAL, smFindingAddress);
    }
    FAddress.Family = AF_INET;
    FAddress.Port = htons(owner.FPort);
    FAddress.Addr = address.s_addr;
}

void TSocketBase::Bind() {
    if (FSocketType == styStream) {
        // A server started again must not wait for its old connections to leave TIME_WAIT; a
        // port another socket listens on is still refused.
        const int on = 1;
        ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const sockaddr_in address = ToSockaddr(FAddress);
    if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        Fail(LastSocketError(), smBinding);
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(FSocket, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        FAddress.Port = bound.sin_port;  // the port the platform chose for port 0
    }
}

void TSocketBase::Register(TAsyncOptions options, bool listening, bool connecting) {
    FListening = listening;
    FConnecting = connecting;
    FWantWrite = !listening && options.testFlag(csoWrite);
    FWantRead = listening || options.testFlag(csoRead);

    // Notices are level-triggered; each one switches its notifier off until the socket is used
    // again (a receive, an accept, a send that could not finish), as the owner's code expects
    // one notice per event, not a stream of them.
    FReadNotifier = std::make_unique<QSocketNotifier>(FSocket, QSocketNotifier::Read);
    QObject::connect(FReadNotifier.get(), &QSocketNotifier::activated, FReadNotifier.get(), [this] {
        FReadNotifier->setEnabled(false);
        Notice(FListening ? nkAccept : nkRead);
    });
    if (connecting) {
        FReadNotifier->setEnabled(false);  // heard once the connection is made
    }
    if (connecting || FWantWrite) {
        FWriteNotifier = std::make_unique<QSocketNotifier>(FSocket, QSocketNotifier::Write);
        QObject::connect(FWriteNotifier.get(), &QSocketNotifier::activated, FWriteNotifier.get(),
                         [this] {
                             FWriteNotifier->setEnabled(false);
                             Notice(FConnecting ? nkConnect : nkWrite);
                         });
    }
    if (options.testFlag(csoOOB)) {
        FOOBNotifier = std::make_unique<QSocketNotifier>(FSocket, QSocketNotifier::Exception);
        QObject::connect(FOOBNotifier.get(), &QSocketNotifier::activated, FOOBNotifier.get(),
                         [this] {
                             FOOBNotifier->setEnabled(false);
                             Notice(nkOOB);
                         });
    }
}

void TSocketBase::ReleaseHandle() {
    // Notifiers go before the descriptor they watch.
    FReadNotifier.reset();
    FWriteNotifier.reset();
    FOOBNotifier.reset();
    FTls.reset();
    FTlsHandshaking = false;
    FTlsClosed = false;
    if (FSocket != -1) {
        ::close(FSocket);
        FSocket = -1;
    }
    FConnecting = false;
    FListening = false;
    FCloseNoticed = false;
}

void TSocketBase::ArmRead() {
    if (FReadNotifier && !FCloseNoticed && !FConnecting) {
        FReadNotifier->setEnabled(true);
    }
}

void TSocketBase::ArmWrite() {
    if (FWriteNotifier && FWantWrite && !FConnecting) {
        FWriteNotifier->setEnabled(true);
    }
}

void TSocketBase::Fail(int error, int message) {
    FLastError = error;
    RaiseSockError(error, message);
}

TSocketBase::TReadProbe TSocketBase::ProbeRead(int& error) {
    error = 0;
    if (FTls && FTls->Pending() > 0) {
        return rpData;
    }
    if (FTlsClosed) {
        return rpClosed;
    }
    char next = 0;
    const ssize_t got = ::recv(FSocket, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) {
        return rpData;
    }
    if (got == 0) {
        return rpClosed;  // end of stream: the peer has closed
    }
    const int failure = LastSocketError();
    if (failure == WSAEWOULDBLOCK || failure == WSAEINTR) {
        ArmRead();  // read by someone else meanwhile; listen on
        return rpNothing;
    }
    error = failure;
    return rpClosed;
}

bool TSocketBase::AcceptFrom(TSocketBase& listener) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int handle = ::accept4(listener.FSocket, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (handle < 0) {
        FLastError = LastSocketError();
        return false;
    }
    FSocket = handle;
    FGeneration = NextGeneration++;
    FAddress = FromSockaddr(peer);
    FCloseNoticed = false;
    FLastError = 0;
    return true;
}

int TSocketBase::ConnectResult() {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
        return LastSocketError();
    }
    return WinsockErrorFromErrno(error);
}

void TSocketBase::Notice(TNotifyKind kind) {
    FOwner->PostNotification(this, kind);
}

void TSocketBase::BeginOpening(bool connecting) {
    RequireStarted();
    if (connecting && Connected()) {
        Fail(WSAEISCONN, WSAEISCONN);
    }
    if (FSocket != -1) {
        Fail(0, smAlreadyOpened);
    }
    CreateHandle();
}

bool TSocketBase::BeginSend(int count) {
    DoInfo(siSend);
    FBytesSent = 0;
    if (FSocket == -1 || FState != stConnected) {
        return false;
    }
    if (count < 0) {
        Fail(WSAEINVAL, smSending);
    }
    return true;
}

int TSocketBase::SendConnected(const void* buffer, int count) {
    // No SIGPIPE: a peer that has gone is an error of this call, not the end of the program.
    const ssize_t sent = ::send(FSocket, buffer, static_cast<size_t>(count), MSG_NOSIGNAL);
    if (sent < 0) {
        const int error = LastSocketError();
        if (error == WSAEWOULDBLOCK) {
            ArmWrite();
            return 0;
        }
        FLastError = error;
        try {
            Close();
        } catch (...) {
            // The send error is the one to report.
        }
        Fail(error, smSending);
    }
    FLastError = 0;
    FBytesSent = static_cast<int32_t>(sent);
    return FBytesSent;
}

void TSocketBase::StartTls(const QString& host, const QString& acceptedFingerprint) {
    if (FSocket == -1 || FState != stConnected) {
        Fail(WSAENOTCONN, smNotOpen);
    }
    if (FTls) {
        Fail(0, smAlreadyOpened);
    }
    FTls = std::make_unique<TTlsSession>(FSocket, host, acceptedFingerprint);
    FTlsHandshaking = true;
    FTlsClosed = false;
    ContinueTls();
}

void TSocketBase::ContinueTls() {
    switch (FTls->Handshake()) {
        case TTlsSession::tsDone:
            FTlsHandshaking = false;
            ArmRead();
            if (FTls->Pending() > 0) {
                Notice(nkRead);  // text that came with the handshake's end; no notice brings it
            }
            DoInfo(siTlsReady);
            return;
        case TTlsSession::tsWantRead:
            ArmRead();
            return;
        case TTlsSession::tsWantWrite:
            if (FWriteNotifier) {
                FWriteNotifier->setEnabled(true);
            }
            return;
        case TTlsSession::tsClosed:
        case TTlsSession::tsFailed:
            FTlsHandshaking = false;
            DoInfo(siTlsFailed);
            return;
    }
}

int TSocketBase::SendTls(const void* buffer, int count) {
    if (FTlsHandshaking || !FTls->Established()) {
        return 0;  // nothing may go out before the session is set up
    }
    int moved = 0;
    switch (FTls->Write(buffer, count, moved)) {
        case TTlsSession::tsDone:
            FLastError = 0;
            FBytesSent = moved;
            if (moved < count) {
                ArmWrite();
            }
            return moved;
        case TTlsSession::tsWantWrite:
            ArmWrite();
            return 0;
        case TTlsSession::tsWantRead:
            ArmRead();
            ArmWrite();
            return 0;
        case TTlsSession::tsClosed:
        case TTlsSession::tsFailed:
            break;
    }
    FLastError = WSAECONNRESET;
    try {
        Close();
    } catch (...) {
        // The send error is the one to report.
    }
    Fail(WSAECONNRESET, smSending);
}

int TSocketBase::RecvTls(void* buffer, int count) {
    if (FTlsHandshaking || !FTls->Established()) {
        return 0;
    }
    int moved = 0;
    const TTlsSession::TStep step = FTls->Read(buffer, count, moved);
    ArmRead();
    switch (step) {
        case TTlsSession::tsDone:
            if (FTls->Pending() > 0) {
                Notice(nkRead);
            }
            FReceived += moved;
            FLastError = 0;
            return moved;
        case TTlsSession::tsWantRead:
            return 0;
        case TTlsSession::tsWantWrite:
            ArmWrite();
            return 0;
        case TTlsSession::tsClosed:
            FTlsClosed = true;
            Notice(nkRead);  // the close is reported from the next read notice, as a plain one
            return 0;
        case TTlsSession::tsFailed:
            break;
    }
    Fail(WSAECONNRESET, smReceiving);
}

// ---- TStreamSocket --------------------------------------------------------------------------

TStreamSocket::TStreamSocket(TSockCtrl* owner) : TSocketBase(owner) {
    FSocketType = styStream;
}

void TStreamSocket::SetSocketType(int type) {
    if (type != styStream) {
        Fail(10041, smStreamType);
    }
    FSocketType = static_cast<uint8_t>(type);
}

int TStreamSocket::SendBuf(const void* buffer, int count) {
    if (!BeginSend(count) || count == 0) {
        return 0;
    }
    if (Tls() != nullptr) {
        return SendTls(buffer, count);
    }
    const int sent = SendConnected(buffer, count);
    if (sent > 0 && sent < count) {
        ArmWrite();  // the rest can follow from OnWrite
    }
    return sent;
}

int TStreamSocket::RecvBuf(void* buffer, int count) {
    DoInfo(siRecv);
    if (FSocket == -1 || (FState != stConnected && FState != stClosing)) {
        Fail(WSAENOTCONN, smNotOpen);
    }
    if (count < 0) {
        Fail(WSAEINVAL, smReceiving);
    }
    if (count == 0) {
        return 0;
    }
    if (Tls() != nullptr) {
        return RecvTls(buffer, count);
    }
    const ssize_t got = ::recv(FSocket, buffer, static_cast<size_t>(count), 0);
    const int error = got < 0 ? LastSocketError() : 0;
    ArmRead();  // each receive lets the next read notice through
    if (got < 0) {
        if (error == WSAEWOULDBLOCK) {
            return 0;
        }
        Fail(error, smReceiving);
    }
    FReceived += got;
    FLastError = 0;
    return static_cast<int>(got);
}

void TStreamSocket::Listen() {
    BeginOpening(false);
    TOpeningGuard guard([this] { ReleaseHandle(); });
    FillAddress();
    Bind();
    Register(csoRead, true, false);
    if (::listen(FSocket, FOwner->ListenBacklog()) < 0) {
        Fail(LastSocketError(), smListening);
    }
    guard.Dismiss();
    DoInfo(siListening);
}

void TStreamSocket::Connect() {
    BeginOpening(true);
    TOpeningGuard guard([this] {
        FOwner->StopTimeOut(this);
        ReleaseHandle();
    });
    DoInfo(siLookup);
    FillAddress();
    if (FAddress.Addr == htonl(INADDR_ANY)) {
        // There is no "any" peer; the platform would quietly take this machine instead.
        Fail(WSAEADDRNOTAVAIL, smConnecting);
    }
    Register(FOwner->NotifyOptions(), false, true);
    FOwner->StartTimeOut(this);
    DoInfo(siConnect);
    const sockaddr_in address = ToSockaddr(FAddress);
    if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        const int error = LastSocketError();
        if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) {
            Fail(error, smConnecting);
        }
    }
    guard.Dismiss();  // the outcome arrives as OnConnect
}

// ---- TDatagramSocket ------------------------------------------------------------------------

TDatagramSocket::TDatagramSocket(TSockCtrl* owner) : TSocketBase(owner) {
    FSocketType = styDatagram;
}

void TDatagramSocket::SetSocketType(int type) {
    if (type != styDatagram) {
        Fail(10041, smDatagramType);
    }
    FSocketType = static_cast<uint8_t>(type);
}

int TDatagramSocket::SendBuf(const void* buffer, int count) {
    if (!BeginSend(count)) {
        return 0;
    }
    if (count > MaxDatagram) {
        Fail(WSAEMSGSIZE, smDatagramTooBig);
    }
    return SendConnected(buffer, count);
}

int TDatagramSocket::RecvBuf(void* buffer, int count) {
    QString address;
    uint16_t port = 0;
    return RecvFrom(buffer, count, address, port);
}

void TDatagramSocket::Listen() {
    BeginOpening(false);
    TOpeningGuard guard([this] { ReleaseHandle(); });
    FillAddress();
    Bind();
    Register(FOwner->NotifyOptions() | csoRead, false, false);
    guard.Dismiss();
    DoInfo(siListening);
}

void TDatagramSocket::Connect() {
    BeginOpening(true);
    TOpeningGuard guard([this] { ReleaseHandle(); });
    DoInfo(siLookup);
    FillAddress();
    DoInfo(siConnect);
    const sockaddr_in address = ToSockaddr(FAddress);
    if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        Fail(LastSocketError(), smConnecting);
    }
    Register(FOwner->NotifyOptions() | csoRead, false, false);
    guard.Dismiss();
    FState = stConnected;
    DoInfo(siConnected);
}

int TDatagramSocket::SendTo(const QString& address, uint16_t port, const void* buffer, int count) {
    DoInfo(siSend);
    FBytesSent = 0;
    if (FSocket == -1) {
        Fail(WSAENOTCONN, smNotOpen);
    }
    if (count < 0) {
        Fail(WSAEINVAL, smSending);
    }
    if (count > MaxDatagram) {
        Fail(WSAEMSGSIZE, smDatagramTooBig);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, address.trimmed().toLatin1().constData(), &to.sin_addr) != 1) {
        Fail(WSAEINVAL, smSending);
    }
    const ssize_t sent = ::sendto(FSocket, buffer, static_cast<size_t>(count), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0) {
        const int error = LastSocketError();
        if (error == WSAEWOULDBLOCK) {
            ArmWrite();
            return 0;
        }
        Fail(error, smSending);
    }
    FLastError = 0;
    FBytesSent = static_cast<int32_t>(sent);
    return FBytesSent;
}

int TDatagramSocket::RecvFrom(void* buffer, int count, QString& address, uint16_t& port) {
    DoInfo(siRecv);
    if (FSocket == -1) {
        Fail(WSAENOTCONN, smNotOpen);
    }
    if (count < 0) {
        Fail(WSAEINVAL, smReceiving);
    }
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = ::recvfrom(FSocket, buffer, static_cast<size_t>(count), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
    const int error = got < 0 ? LastSocketError() : 0;
    ArmRead();
    if (got < 0) {
        if (error == WSAEWOULDBLOCK) {
            return 0;
        }
        Fail(error, smReceiving);
    }
    address = DottedText(from.sin_addr.s_addr);
    port = ntohs(from.sin_port);
    FReceived += got;
    FLastError = 0;
    return static_cast<int>(got);
}

TSocketBase::TReadProbe TDatagramSocket::ProbeRead(int& error) {
    error = 0;
    return rpData;  // an empty datagram is still a datagram, not an end of stream
}

// ---- TSocketList ----------------------------------------------------------------------------

int TSocketList::IndexOf(const TSocketBase* socket) const {
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == socket) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TSocketList::Add(std::unique_ptr<TSocketBase> socket) {
    FItems.push_back(std::move(socket));
}

void TSocketList::Remove(int index) {
    FItems.erase(FItems.begin() + index);
}

void TSocketList::Clear() {
    FItems.clear();
}
