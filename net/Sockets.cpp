/*
 * Converts addresses between the layer's own form, text and the platform's form, and implements
 * the stream and datagram sockets that a TSockCtrl owner drives. The owner supplies host, port,
 * protocol and notification options. Opening runs BeginOpening, CreateHandle, FillAddress (which
 * may wait on a lookup and reopen the handle for the address's family), then bind or connect and
 * Register; a TOpeningGuard releases the handle if any step raises. Readiness reaches the owner as
 * notices posted through it from QSocketNotifiers that switch themselves off on each notice until
 * ArmRead or ArmWrite turns them on again. Errors pass through Fail, which records the code in
 * FLastError before raising it, and a TLS session, once started, sits between the send and receive
 * calls and the descriptor.
 */
#include "Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <net/if.h>

#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "SockCtrl.h"
#include "SockErrors.h"
#include "SockModule.h"
#include "TlsSession.h"

// Families are stored as the platform's own values, so the code below compares them directly with
// AF_INET and AF_INET6.
static_assert(TSockAddress::IPv4 == AF_INET && TSockAddress::IPv6 == AF_INET6);

namespace {

// Each created or accepted handle draws the next number, starting at 1; the counter is atomic so
// components in different threads can draw without the module lock.
std::atomic<uint64_t> NextGeneration{1};

// Reads and writes hand over at most this much per short string.
constexpr int ShortStringMax = 255;

// The platform's form of an address, and its length.
struct TPlatformAddress {
    // sockaddr_storage fits either family, and zero-initialising it leaves fields not set below,
    // such as the IPv6 flow info, at 0.
    sockaddr_storage Storage{};
    // bind, connect and sendto need the length of the family actually filled in, not the size of
    // the storage.
    socklen_t Length = 0;
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&Storage); }
};

// Port and address bytes are copied as stored, already in network byte order; any family other
// than AF_INET6 is written as IPv4.
TPlatformAddress ToSockaddr(const TSockAddress& address) {
    TPlatformAddress result;
    if (address.Family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&result.Storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = address.Port;
        std::memcpy(&in6->sin6_addr, address.Addr6.data(), address.Addr6.size());
        in6->sin6_scope_id = address.ScopeId;
        result.Length = sizeof(sockaddr_in6);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&result.Storage);
        in->sin_family = AF_INET;
        in->sin_port = address.Port;
        in->sin_addr.s_addr = address.Addr;
        result.Length = sizeof(sockaddr_in);
    }
    return result;
}

// The reverse of ToSockaddr; any family other than AF_INET6, including the 0 of untouched storage,
// is read as IPv4.
TSockAddress FromSockaddr(const sockaddr_storage& address) {
    TSockAddress result;
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        result.Family = AF_INET6;
        result.Port = in6.sin6_port;
        std::memcpy(result.Addr6.data(), &in6.sin6_addr, result.Addr6.size());
        result.ScopeId = in6.sin6_scope_id;
    } else {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        result.Family = AF_INET;
        result.Port = in.sin_port;
        result.Addr = in.sin_addr.s_addr;
    }
    return result;
}

// The port the platform bound the socket to, network byte order; 0 when it cannot say.
uint16_t BoundPort(int handle) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) < 0) {
        return 0;
    }
    return FromSockaddr(bound).Port;
}

// For IPv6 "any" is all sixteen bytes zero; for IPv4 the stored value is compared with INADDR_ANY
// in network order.
bool IsAnyAddress(const TSockAddress& address) {
    if (address.Family == AF_INET6) {
        return std::all_of(address.Addr6.begin(), address.Addr6.end(),
                           [](uint8_t byte) { return byte == 0; });
    }
    return address.Addr == htonl(INADDR_ANY);
}

// While the module counts no live component it is not started, and every opening is refused with
// WSANOTINITIALISED.
void RequireStarted() {
    if (!TSockModule::Instance().Started()) {
        RaiseSockError(WSANOTINITIALISED, WSANOTINITIALISED);
    }
}

// Gives the platform socket back on every way out of an opening that did not finish.
class TOpeningGuard {
public:
    // The undo runs from the destructor, so it covers any raise between construction and Dismiss.
    explicit TOpeningGuard(std::function<void()> undo) : FUndo(std::move(undo)) {}
    ~TOpeningGuard() {
        if (FUndo) {
            FUndo();
        }
    }
    TOpeningGuard(const TOpeningGuard&) = delete;
    TOpeningGuard& operator=(const TOpeningGuard&) = delete;
    // Called after the last step that can raise; from then on the handle stays open.
    void Dismiss() { FUndo = nullptr; }

private:
    std::function<void()> FUndo;
};

}  // namespace

// ---- Addresses as text ----------------------------------------------------------------------

bool ParseSockAddress(const QString& text, TSockAddress& address) {
    // Accepts dotted IPv4 text, or IPv6 text optionally in brackets and with a %zone; address is
    // written only when the whole text parses, so it is left untouched on every false return.
    QString plain = text.trimmed();
    const bool bracketed = plain.startsWith(u'[') && plain.endsWith(u']');
    if (bracketed) {
        plain = plain.mid(1, plain.size() - 2);
    }
    // Empty text, or text longer than the longest IPv6 text plus an interface name, is refused
    // before any conversion.
    if (plain.isEmpty() || plain.size() > INET6_ADDRSTRLEN + IF_NAMESIZE) {
        return false;
    }
    const QByteArray latin = plain.toLatin1();
    in_addr in{};
    if (!bracketed && inet_pton(AF_INET, latin.constData(), &in) == 1) {
        address.Family = AF_INET;
        address.Addr = in.s_addr;
        address.Addr6 = {};
        address.ScopeId = 0;
        return true;
    }
    // A link-local address names its interface after a %, by name or by number.
    const qsizetype percent = latin.indexOf('%');
    const QByteArray host = percent < 0 ? latin : latin.left(percent);
    uint32_t scope = 0;
    // For "fe80::1%2" the host is "fe80::1" and the scope is index 2; "fe80::1%eth0" looks the
    // name up instead.
    if (percent >= 0) {
        const QByteArray zone = latin.mid(percent + 1);
        bool numeric = false;
        scope = zone.toUInt(&numeric);
        if (!numeric) {
            scope = if_nametoindex(zone.constData());
        }
        // An empty zone, a zone of 0 or an interface name the platform does not know all give 0
        // and refuse the text.
        if (scope == 0) {
            return false;
        }
    }
    in6_addr in6{};
    if (inet_pton(AF_INET6, host.constData(), &in6) != 1) {
        return false;
    }
    address.Family = AF_INET6;
    address.Addr = 0;
    std::memcpy(address.Addr6.data(), &in6, address.Addr6.size());
    address.ScopeId = scope;
    return true;
}

// Any family other than AF_INET6 is printed as IPv4, and a scope is printed by interface name when
// the index still names one, else as a number, so the text parses back with ParseSockAddress.
QString SockAddressText(const TSockAddress& address) {
    if (address.Family != AF_INET6) {
        in_addr in{};
        in.s_addr = address.Addr;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in, text, sizeof text);
        return QString::fromLatin1(text);
    }
    in6_addr in6{};
    std::memcpy(&in6, address.Addr6.data(), address.Addr6.size());
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &in6, text, sizeof text);
    QString result = QString::fromLatin1(text);
    if (address.ScopeId != 0) {
        char name[IF_NAMESIZE] = {};
        result += u'%';
        result += if_indextoname(address.ScopeId, name) != nullptr
                      ? QString::fromLatin1(name)
                      : QString::number(address.ScopeId);
    }
    return result;
}

// ---- TSocketBase ----------------------------------------------------------------------------

TSocketBase::TSocketBase(TSockCtrl* owner) : FOwner(owner) {}

// Frees the notifiers, the TLS session and the descriptor; no close is reported from here.
TSocketBase::~TSocketBase() {
    ReleaseHandle();
}

// Each event handler is handed this socket, so an owner of several sockets can tell which one the
// event came from.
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

// The state is changed before the owner hears, so a handler for siListening or siClosed already
// sees the new state.
void TSocketBase::DoInfo(int code) {
    if (code == siListening) {
        FState = stListening;
    } else if (code == siClosed) {
        FState = stClosed;
    }
    FOwner->RaiseInfo(code, this);
}

// Closing happens once: a connected socket first lets the owner drain what has arrived, then TLS
// is shut down, the handle released, the time-out stopped and siClosed reported. An exception from
// the read handler is held until the close is finished and then rethrown.
void TSocketBase::Close() {
    if (FSocket == -1 && FState == stClosed) {
        return;  // closed already; nothing more to report
    }
    std::exception_ptr failure;
    // Only a connected socket drains; a listening, connecting or closing one goes straight to
    // release.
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
    // The session is shut down while the descriptor is still open; ReleaseHandle then destroys it.
    if (FTls) {
        FTls->Shutdown();
    }
    // The handle is released before siClosed is reported, so a handler that calls Close again
    // finds FSocket -1 and stClosed and returns at once.
    ReleaseHandle();
    FOwner->StopTimeOut(this);
    FOwner->PostRelease(this);
    DoInfo(siClosed);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Text beyond 255 bytes is cut off: a 300-byte text sends at most its first 255. The result can be
// smaller still after a partial send, or 0 when the send would block.
int TSocketBase::SendText(const QByteArray& text) {
    const QByteArray shortString = text.left(ShortStringMax);
    const int taken = SendBuf(shortString.constData(), static_cast<int>(shortString.size()));
    FBytesSent = taken;
    return taken;
}

// At most 255 bytes per call; nothing received gives an empty array.
QByteArray TSocketBase::RecvText() {
    char buffer[ShortStringMax];
    const int got = RecvBuf(buffer, ShortStringMax);
    return QByteArray(buffer, got);
}

// Adds the session's decrypted bytes to the platform's FIONREAD count; an ioctl failure raises
// through Fail.
int TSocketBase::BytesAvailable() {
    // Through TLS the socket's count is an upper bound of what a read gives (records carry more
    // than their text); the session's own decrypted bytes come on top.
    const int pending = FTls ? FTls->Pending() : 0;
    int count = 0;
    if (::ioctl(FSocket, FIONREAD, &count) < 0) {
        Fail(LastSocketError(), smBytesAvailable);
    }
    // FLastError is cleared only after a successful count.
    FLastError = 0;
    // The count is 16 bits wide; a larger backlog reads as the most it can say, never as a
    // wrapped-round small number or zero.
    return std::clamp(count + pending, 0, 0xFFFF);
}

QString TSocketBase::AddressText() const {
    return SockAddressText(FAddress);
}

// The stored port is in network order; this gives it in host order.
uint16_t TSocketBase::PortNumber() const {
    return ntohs(FAddress.Port);
}

// Asks the platform each time, so it is the port actually bound, including one the platform picked
// for port 0.
uint16_t TSocketBase::LocalPort() {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(FSocket, reinterpret_cast<sockaddr*>(&bound), &length) < 0) {
        Fail(LastSocketError(), smGetSockName);
    }
    return ntohs(FromSockaddr(bound).Port);
}

// Always opens an IPv4 handle first; MatchFamily replaces it later if the address turns out to be
// IPv6. A type of 0 from the owner means its protocol is not supported, and SetSocketType raises
// when the type does not suit this kind of socket.
void TSocketBase::CreateHandle() {
    const int type = FOwner->SocketTypeForProtocol();
    if (type == 0) {
        Fail(WSAEPROTONOSUPPORT, smCreatingSocket);
    }
    SetSocketType(type);
    // styStream and styDatagram map to their platform kinds; every other type opens a raw socket.
    const int kind = type == styStream ? SOCK_STREAM : type == styDatagram ? SOCK_DGRAM : SOCK_RAW;
    // Non-blocking, so send, receive and connect return WSAEWOULDBLOCK instead of waiting;
    // close-on-exec keeps the handle out of child processes.
    const int handle = ::socket(AF_INET, kind | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        Fail(LastSocketError(), smCreatingSocket);
    }
    FSocket = handle;
    FHandleFamily = AF_INET;
    // A fresh generation marks the new handle; the close-notice flag starts clear with it.
    FGeneration = NextGeneration++;
    FCloseNoticed = false;
    FLastError = 0;
}

// A host name takes precedence over IP text: when both are set, the name is looked up and its
// result overwrites FIPAddress. Neither set raises smNoAddress with error 0.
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
        const auto ipv4 = std::find_if(found.Addresses.begin(), found.Addresses.end(),
                                       [](const QString& text) { return !text.contains(u':'); });
        owner.FIPAddress = ipv4 != found.Addresses.end() ? *ipv4 : found.Addresses.first();
    }
    if (owner.FPortIsService) {
        const TLookupResult found = owner.WaitForLookup(lkServByName, owner.FService, 0, this);
        if (found.Error != 0) {
            Fail(found.Error, smAsyncGetServByName);
        }
        owner.FPort = found.Port;
    }
    TSockAddress address;
    if (!ParseSockAddress(owner.FIPAddress, address)) {
        Fail(WSAEINVAL, smFindingAddress);
    }
    // FPort is kept in host order; the stored address needs network order.
    address.Port = htons(owner.FPort);
    FAddress = address;
    // Runs after FAddress is set, because the handle's family must follow the address just found.
    MatchFamily();
}

// Replaces the handle with one of the address's family; nothing happens without a handle or when
// the families already match. Register runs only after FillAddress, so no notifier watches the old
// descriptor.
void TSocketBase::MatchFamily() {
    if (FSocket == -1 || FHandleFamily == FAddress.Family) {
        return;
    }
    const int kind = FSocketType == styStream     ? SOCK_STREAM
                     : FSocketType == styDatagram ? SOCK_DGRAM
                                                  : SOCK_RAW;
    // The new handle is made before the old one is closed, so when creation fails the old handle
    // stays and the opening guard releases it.
    const int handle = ::socket(FAddress.Family, kind | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        Fail(LastSocketError(), smCreatingSocket);  // IPv6 switched off, for one
    }
    ::close(FSocket);
    FSocket = handle;
    FHandleFamily = FAddress.Family;
}

// Stream sockets set SO_REUSEADDR before binding; the result of setsockopt is not checked.
void TSocketBase::Bind() {
    if (FSocketType == styStream) {
        // A server started again must not wait for its old connections to leave TIME_WAIT; a
        // port another socket listens on is still refused.
        const int on = 1;
        ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const TPlatformAddress address = ToSockaddr(FAddress);
    if (::bind(FSocket, address.Get(), address.Length) < 0) {
        Fail(LastSocketError(), smBinding);
    }
    // After binding to port 0 the platform's chosen port is stored in FAddress, in network order;
    // a failed read-back leaves the port as it was.
    if (const uint16_t bound = BoundPort(FSocket); bound != 0) {
        FAddress.Port = bound;  // the port the platform chose for port 0
    }
}

// A listening socket always watches for reads, which are its accepts, and never for writes; other
// sockets follow the owner's options.
void TSocketBase::Register(TAsyncOptions options, bool listening, bool connecting) {
    FListening = listening;
    FConnecting = connecting;
    FWantWrite = !listening && options.testFlag(csoWrite);
    FWantRead = listening || options.testFlag(csoRead);

    // Notices are level-triggered; each one switches its notifier off until the socket is used
    // again (a receive, an accept, a send that could not finish), as the owner's code expects
    // one notice per event, not a stream of them.
    FReadNotifier = std::make_unique<QSocketNotifier>(FSocket, QSocketNotifier::Read);
    // Each notifier is the context object of its own lambda and is owned by this socket, so the
    // lambda cannot run after the socket frees it.
    QObject::connect(FReadNotifier.get(), &QSocketNotifier::activated, FReadNotifier.get(), [this] {
        FReadNotifier->setEnabled(false);
        // FListening is read when the notice fires, so the same notifier reports accepts for a
        // listener and reads otherwise.
        Notice(FListening ? nkAccept : nkRead);
    });
    if (connecting) {
        FReadNotifier->setEnabled(false);  // heard once the connection is made
    }
    // A connect finishes when the socket becomes writable, so a connecting socket gets a write
    // notifier even when the owner asked for no write notices.
    if (connecting || FWantWrite) {
        FWriteNotifier = std::make_unique<QSocketNotifier>(FSocket, QSocketNotifier::Write);
        QObject::connect(FWriteNotifier.get(), &QSocketNotifier::activated, FWriteNotifier.get(),
                         [this] {
                             FWriteNotifier->setEnabled(false);
                             // FConnecting decides whether writability reports the connect or a
                             // chance to write more.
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
    // The session goes before the descriptor it uses.
    FTls.reset();
    FTlsHandshaking = false;
    FTlsClosed = false;
    // After the first call FSocket is -1, so a second call only resets the flags again; FState is
    // not changed here.
    if (FSocket != -1) {
        ::close(FSocket);
        FSocket = -1;
    }
    FConnecting = false;
    FListening = false;
    FCloseNoticed = false;
}

void TSocketBase::ArmRead() {
    // No read notices after the peer's close has been noticed, nor while connecting, when reading
    // waits for the connection.
    if (FReadNotifier && !FCloseNoticed && !FConnecting) {
        FReadNotifier->setEnabled(true);
    }
}

void TSocketBase::ArmWrite() {
    // Only when the owner asked for write notices; during a connect the write notifier belongs to
    // the connect.
    if (FWriteNotifier && FWantWrite && !FConnecting) {
        FWriteNotifier->setEnabled(true);
    }
}

// The code is recorded before it is raised, so FLastError holds it for the owner; error 0 stands
// for a failure with no platform code. Callers treat this as not returning.
void TSocketBase::Fail(int error, int message) {
    FLastError = error;
    RaiseSockError(error, message);
}

// Tells a read notice apart without consuming anything: decrypted TLS bytes first, then a TLS
// close, then a one-byte peek at the socket.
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
    // Any failure other than would-block or an interrupt is handed back in error and classed as
    // closed.
    const int failure = LastSocketError();
    if (failure == WSAEWOULDBLOCK || failure == WSAEINTR) {
        ArmRead();  // read by someone else meanwhile; listen on
        return rpNothing;
    }
    error = failure;
    return rpClosed;
}

// Takes one pending connection from the listener into this socket; a failure is stored in
// FLastError and reported as false, without raising.
bool TSocketBase::AcceptFrom(TSocketBase& listener) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int handle = ::accept4(listener.FSocket, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (handle < 0) {
        FLastError = LastSocketError();
        return false;
    }
    FSocket = handle;
    // The accepted handle has the listener's family; the stored address is the peer's.
    FHandleFamily = listener.FHandleFamily;
    FGeneration = NextGeneration++;
    FAddress = FromSockaddr(peer);
    FCloseNoticed = false;
    FLastError = 0;
    return true;
}

// Reads the pending error of a finished connect: 0 on success, otherwise the platform code
// converted to its Winsock number; a failing getsockopt returns its own error.
int TSocketBase::ConnectResult() {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
        return LastSocketError();
    }
    return WinsockErrorFromErrno(error);
}

void TSocketBase::Notice(TNotifyKind kind) {
    // Posted through the owner rather than raised here, so it arrives in the component's own
    // thread.
    FOwner->PostNotification(this, kind);
}

void TSocketBase::BeginOpening(bool connecting) {
    // The checks run in this order: module started, not already connected (for a connect only), no
    // handle open yet.
    RequireStarted();
    if (connecting && Connected()) {
        Fail(WSAEISCONN, WSAEISCONN);
    }
    if (FSocket != -1) {
        Fail(0, smAlreadyOpened);
    }
    CreateHandle();
}

// siSend is reported even when nothing goes out; a socket that is not open or not connected sends
// nothing and returns false without raising, while a negative count raises.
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

// A send that would block returns 0 and turns the write notifier on, so OnWrite tells when to try
// again; any other error closes the socket and raises.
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

// Needs a connected socket with no session yet; the handshake's first step runs at once.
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
    // The handshake's answer decides which notifier to turn on.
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
        // Turns the write notifier on directly, past ArmWrite's FWantWrite test, because the
        // handshake needs writability even when the owner asked for no write notices.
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
    // During the handshake a send moves nothing and returns 0 rather than raising.
    if (FTlsHandshaking || !FTls->Established()) {
        return 0;  // nothing may go out before the session is set up
    }
    int moved = 0;
    switch (FTls->Write(buffer, count, moved)) {
        case TTlsSession::tsDone:
            FLastError = 0;
            FBytesSent = moved;
            // A partial write, such as 100 of 300 bytes, arms the write notifier so the rest can
            // follow.
            if (moved < count) {
                ArmWrite();
            }
            return moved;
        case TTlsSession::tsWantWrite:
            ArmWrite();
            return 0;
        // The session may need the peer's data before it can write, so both notifiers are turned
        // on.
        case TTlsSession::tsWantRead:
            ArmRead();
            ArmWrite();
            return 0;
        case TTlsSession::tsClosed:
        case TTlsSession::tsFailed:
            break;
    }
    // A closed or failed session closes the socket and raises WSAECONNRESET; errors of the close
    // itself are dropped.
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
    // Every TLS read turns read notices on again, as a plain receive does.
    ArmRead();
    switch (step) {
        case TTlsSession::tsDone:
            // Bytes the session has already decrypted make no socket notice, so a read notice is
            // posted for them.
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

// Only the stream type is accepted; any other raises before FSocketType changes.
void TStreamSocket::SetSocketType(int type) {
    if (type != styStream) {
        Fail(10041, smStreamType);
    }
    FSocketType = static_cast<uint8_t>(type);
}

int TStreamSocket::SendBuf(const void* buffer, int count) {
    // A count of 0 still reports siSend but sends nothing.
    if (!BeginSend(count) || count == 0) {
        return 0;
    }
    if (Tls() != nullptr) {
        return SendTls(buffer, count);
    }
    const int sent = SendConnected(buffer, count);
    // SendConnected does not arm the write notifier after a partial send, so it is armed here for
    // the remainder.
    if (sent > 0 && sent < count) {
        ArmWrite();  // the rest can follow from OnWrite
    }
    return sent;
}

int TStreamSocket::RecvBuf(void* buffer, int count) {
    DoInfo(siRecv);
    // Receiving is also allowed while closing, so that Close's drain can read.
    if (FSocket == -1 || (FState != stConnected && FState != stClosing)) {
        Fail(WSAENOTCONN, smNotOpen);
    }
    if (count < 0) {
        Fail(WSAEINVAL, smReceiving);
    }
    // A count of 0 returns before the receive, so it never turns read notices on again.
    if (count == 0) {
        return 0;
    }
    if (Tls() != nullptr) {
        return RecvTls(buffer, count);
    }
    // A return of 0 here means either the end of the stream or nothing yet; ProbeRead is what
    // tells the two apart.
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

// Opens in the order handle, address, bind, notifiers, listen; the guard releases the handle if
// any step raises, and siListening sets the state only after success.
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

// The time-out starts before connect is called, so the guard stops it as well as releasing the
// handle if a later step raises.
void TStreamSocket::Connect() {
    BeginOpening(true);
    TOpeningGuard guard([this] {
        FOwner->StopTimeOut(this);
        ReleaseHandle();
    });
    DoInfo(siLookup);
    FillAddress();
    if (IsAnyAddress(FAddress)) {
        // There is no "any" peer; the platform would quietly take this machine instead.
        Fail(WSAEADDRNOTAVAIL, smConnecting);
    }
    Register(FOwner->NotifyOptions(), false, true);
    FOwner->StartTimeOut(this);
    DoInfo(siConnect);
    const TPlatformAddress address = ToSockaddr(FAddress);
    // A non-blocking connect normally fails with in-progress; only another error raises, and
    // FState is not changed here.
    if (::connect(FSocket, address.Get(), address.Length) < 0) {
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

// Only the datagram type is accepted; any other raises before FSocketType changes.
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
    // An empty datagram is sent; only one larger than MaxDatagram is refused before the platform
    // sees it.
    if (count > MaxDatagram) {
        Fail(WSAEMSGSIZE, smDatagramTooBig);
    }
    return SendConnected(buffer, count);
}

// Receives like RecvFrom and drops the sender's address and port.
int TDatagramSocket::RecvBuf(void* buffer, int count) {
    QString address;
    uint16_t port = 0;
    return RecvFrom(buffer, count, address, port);
}

// Datagram sockets never call listen: binding and read notices are all; FListening stays false, so
// arrivals come as read notices rather than accepts.
void TDatagramSocket::Listen() {
    BeginOpening(false);
    TOpeningGuard guard([this] { ReleaseHandle(); });
    FillAddress();
    Bind();
    Register(FOwner->NotifyOptions() | csoRead, false, false);
    guard.Dismiss();
    DoInfo(siListening);
}

// Connecting a datagram socket only fixes its default peer and finishes at once, so the state
// becomes connected here and no time-out is started.
void TDatagramSocket::Connect() {
    BeginOpening(true);
    TOpeningGuard guard([this] { ReleaseHandle(); });
    DoInfo(siLookup);
    FillAddress();
    DoInfo(siConnect);
    const TPlatformAddress address = ToSockaddr(FAddress);
    // The connect runs before Register, so a failure leaves no notifiers behind.
    if (::connect(FSocket, address.Get(), address.Length) < 0) {
        Fail(LastSocketError(), smConnecting);
    }
    Register(FOwner->NotifyOptions() | csoRead, false, false);
    guard.Dismiss();
    FState = stConnected;
    DoInfo(siConnected);
}

// Works on any open datagram socket, connected or not; the address is parsed as numeric text on
// every call, with no name lookup.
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
    TSockAddress peer;
    if (!ParseSockAddress(address, peer)) {
        Fail(WSAEINVAL, smSending);
    }
    peer.Port = htons(port);
    const TPlatformAddress to = ToSockaddr(peer);
    // The datagram goes to the given peer even when the socket is connected to another.
    const ssize_t sent =
        ::sendto(FSocket, buffer, static_cast<size_t>(count), MSG_NOSIGNAL, to.Get(), to.Length);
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

// Returns the byte count with the sender's address as text and its port in host order.
int TDatagramSocket::RecvFrom(void* buffer, int count, QString& address, uint16_t& port) {
    DoInfo(siRecv);
    if (FSocket == -1) {
        Fail(WSAENOTCONN, smNotOpen);
    }
    if (count < 0) {
        Fail(WSAEINVAL, smReceiving);
    }
    sockaddr_storage from{};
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
    // The sender's storage was filled by the platform, so its family is the one used to decode it.
    const TSockAddress sender = FromSockaddr(from);
    address = SockAddressText(sender);
    port = ntohs(sender.Port);
    FReceived += got;
    FLastError = 0;
    return static_cast<int>(got);
}

// Every read notice on a datagram socket counts as data, so each one reaches the handler.
TSocketBase::TReadProbe TDatagramSocket::ProbeRead(int& error) {
    error = 0;
    return rpData;  // an empty datagram is still a datagram, not an end of stream
}

// ---- TSocketList ----------------------------------------------------------------------------

int TSocketList::IndexOf(const TSocketBase* socket) const {
    // A linear search by pointer; -1 when the socket is not in the list.
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == socket) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The list takes ownership; the same socket is never looked for, so duplicates are not refused.
void TSocketList::Add(std::unique_ptr<TSocketBase> socket) {
    FItems.push_back(std::move(socket));
}

// Erasing destroys the socket, which releases its handle; the index is not range-checked.
void TSocketList::Remove(int index) {
    FItems.erase(FItems.begin() + index);
}

// Destroys every socket in the list, releasing each handle.
void TSocketList::Clear() {
    FItems.clear();
}
