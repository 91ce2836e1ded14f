// Socket objects of the socket layer: TSocketBase with TStreamSocket (TCP) and TDatagramSocket
// (UDP), and TSocketList, the list a server keeps of its accepted connections. A socket belongs
// to its owning component (TSockCtrl) and to the thread that created that component.
#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class TSockCtrl;
class TTlsSession;

// Information codes passed to OnInfo.
enum TSockInfo : int {
    siLookup = 1,          // a connection attempt starts, before the address is resolved
    siConnect = 2,         // the address is resolved and the connection attempt is made
    siConnected = 3,       // the connection has been established (client)
    siListening = 4,       // the socket is listening
    siRecv = 5,            // a receive is about to be made
    siSend = 6,            // a send is about to be made
    siClosed = 7,          // the socket has been closed
    siTimeOut = 8,         // the operation time-out elapsed
    siAccepted = 9,        // a connection was accepted
    siUnknownSocket = 10,  // a notification came for a socket the server does not know
    siRejected = 11,       // a connection was rejected
    siTlsReady = 12,       // the TLS handshake finished and the certificate passed
    siTlsFailed = 13,      // the TLS handshake failed: Tls()->FailureText() says why
};

enum TSocketState : uint8_t { stClosed = 0, stConnected = 1, stClosing = 2, stListening = 3 };

enum TSocketType : uint8_t { styStream = 1, styDatagram = 2, styRaw = 3 };

// The notification kinds a component asks for on the sockets it accepts or opens.
enum TAsyncOptionsType { csoRead = 0x1, csoWrite = 0x2, csoOOB = 0x4 };
Q_DECLARE_FLAGS(TAsyncOptions, TAsyncOptionsType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TAsyncOptions)

// A socket address, IPv4 or IPv6; port and addresses in network byte order.
struct TSockAddress {
    static constexpr uint16_t IPv4 = 2;   // AF_INET
    static constexpr uint16_t IPv6 = 10;  // AF_INET6

    uint16_t Family = IPv4;
    uint16_t Port = 0;
    uint32_t Addr = 0;                // an IPv4 address; 0 for an IPv6 one
    std::array<uint8_t, 16> Addr6{};  // an IPv6 address
    uint32_t ScopeId = 0;             // the interface of a link-local IPv6 address
};

// Reads an IP address written as text: IPv4 dotted ("127.0.0.1"), or IPv6 in any of its usual
// forms ("::1"), with or without surrounding [ ], a link-local one with its %interface. The
// port is left as it is. False for anything else, a host name among them.
bool ParseSockAddress(const QString& text, TSockAddress& address);
// The address as text: IPv4 dotted, IPv6 in its usual short form ("::1"), without brackets.
QString SockAddressText(const TSockAddress& address);

// What a readiness notice turned out to be, once looked at in the owner's thread.
enum TNotifyKind : uint8_t { nkRead, nkWrite, nkAccept, nkConnect, nkOOB };

class TSocketBase {
public:
    explicit TSocketBase(TSockCtrl* owner);
    virtual ~TSocketBase();
    TSocketBase(const TSocketBase&) = delete;
    TSocketBase& operator=(const TSocketBase&) = delete;

    // Each raises the owner's event of that name, when assigned, with (owner, this socket).
    virtual void DoRead();
    virtual void DoWrite();
    virtual void DoAccept();
    virtual void DoConnect();
    virtual void DoDisconnect();
    // Code siListening first makes the state listening, siClosed makes it closed.
    virtual void DoInfo(int code);
    virtual void DoTimeOut();
    virtual void DoReject();
    virtual bool Connected() const { return FState == stConnected; }
    virtual void SetSocketType(int type) = 0;
    // Bytes taken; 0 when the socket is not connected or the platform's buffer is full.
    virtual int SendBuf(const void* buffer, int count) = 0;
    // Bytes read; 0 when nothing has arrived. Allowed while connected or closing.
    virtual int RecvBuf(void* buffer, int count) = 0;
    virtual void Listen() = 0;
    virtual void Connect() = 0;
    // A connected socket first lets the owner's read handler drain what has arrived. The
    // object itself is released later, through the owner's queue.
    virtual void Close();

    // Sends at most 255 characters and remembers the count taken.
    int SendText(const QByteArray& text);
    // At most 255 bytes from one receive.
    QByteArray RecvText();
    // Bytes that can be read now, as a 16-bit count.
    int BytesAvailable();

    // Starts TLS on the connected socket (client side): the handshake runs on the socket's
    // notices, which the owner does not see meanwhile, and ends with siTlsReady or siTlsFailed.
    // From then on sends and receives carry plain text through the session. Raises
    // std::runtime_error when TLS cannot be set up at all.
    void StartTls(const QString& host, const QString& acceptedFingerprint);
    const TTlsSession* Tls() const { return FTls.get(); }
    bool TlsHandshaking() const { return FTlsHandshaking; }

    int LastError() const { return FLastError; }
    int Handle() const { return FSocket; }
    TSockCtrl* Owner() const { return FOwner; }
    uint8_t State() const { return FState; }
    int BytesSent() const { return FBytesSent; }
    uint8_t SocketType() const { return FSocketType; }
    const TSockAddress& Address() const { return FAddress; }
    QString AddressText() const;  // IPv4 dotted, IPv6 as "::1"
    uint16_t PortNumber() const;  // host byte order
    uint16_t LocalPort();         // where the platform bound the socket

protected:
    enum TReadProbe { rpNothing, rpData, rpClosed };

    // Creates the platform socket for the owner's protocol (non-blocking), IPv4 until
    // FillAddress has told otherwise.
    void CreateHandle();
    // Fills FAddress from the owner's host name or IP address and its port, and makes the
    // platform socket one of the address's family. A host name is opened on its first IPv4
    // address when it has one, as a server bound to "localhost" always was, else on its first.
    void FillAddress();
    void Bind();
    // Starts readiness notices. Reads are watched always, so that a peer's close is seen.
    void Register(TAsyncOptions options, bool listening, bool connecting);
    // Drops the notices and the platform socket without raising any event.
    void ReleaseHandle();
    void ArmRead();
    void ArmWrite();
    // What listening and connecting do first: the platform must be started and the socket not
    // open yet (nor connected, for a connect); then the platform socket is created.
    void BeginOpening(bool connecting);
    // What every send does first: reports siSend; false when the socket cannot send now.
    bool BeginSend(int count);
    // One send on a connected socket: the bytes taken, 0 when its buffer is full (a write
    // notice follows); a failure closes the socket and raises.
    int SendConnected(const void* buffer, int count);
    // The same through the TLS session.
    int SendTls(const void* buffer, int count);
    int RecvTls(void* buffer, int count);
    // A step of the handshake, on a notice of the socket.
    void ContinueTls();
    // A failed call on this socket: remember the error and raise its message.
    [[noreturn]] void Fail(int error, int message);
    void RaiseOwnerInfo(int code);

    int32_t FLastError = 0;
    int FSocket = -1;
    TSockCtrl* const FOwner;
    TSockAddress FAddress;
    uint8_t FState = stClosed;
    int32_t FBytesSent = 0;
    uint8_t FSocketType = 0;
    int64_t FReceived = 0;  // bytes received over the socket's life; the drain watches it

private:
    friend class TSockCtrl;
    friend class TCustomServerSocket;
    friend class TCustomClientSocket;

    // What a read notice means now: data waiting, the peer's close (with its error), or
    // nothing any more.
    virtual TReadProbe ProbeRead(int& error);
    bool AcceptFrom(TSocketBase& listener);
    int ConnectResult();
    void Notice(TNotifyKind kind);

    // A platform socket of the address's family in place of the one made before the address was
    // known; nothing watches that one yet.
    void MatchFamily();

    uint64_t FGeneration = 0;  // new for each platform socket; stale notices carry an old one
    int FHandleFamily = 0;     // the platform socket's address family
    bool FCloseNoticed = false;
    bool FConnecting = false;
    bool FListening = false;
    bool FWantRead = false;   // the owner asked for read notices (csoRead)
    bool FWantWrite = false;  // the owner asked for write notices (csoWrite)
    std::unique_ptr<QSocketNotifier> FReadNotifier;
    std::unique_ptr<QSocketNotifier> FWriteNotifier;
    std::unique_ptr<QSocketNotifier> FOOBNotifier;
    std::unique_ptr<TTlsSession> FTls;  // goes before the descriptor it uses
    bool FTlsHandshaking = false;
    bool FTlsClosed = false;  // the peer ended the TLS session
};

class TStreamSocket : public TSocketBase {
public:
    explicit TStreamSocket(TSockCtrl* owner);

    void SetSocketType(int type) override;
    int SendBuf(const void* buffer, int count) override;
    int RecvBuf(void* buffer, int count) override;
    void Listen() override;
    void Connect() override;
};

class TDatagramSocket : public TSocketBase {
public:
    // The largest payload one IPv4 datagram carries (an IPv6 one would carry a little more).
    static constexpr int MaxDatagram = 65507;

    explicit TDatagramSocket(TSockCtrl* owner);

    void SetSocketType(int type) override;
    int SendBuf(const void* buffer, int count) override;
    int RecvBuf(void* buffer, int count) override;
    void Listen() override;   // binds and receives on the owner's address and port
    void Connect() override;  // fixes the peer that SendBuf and RecvBuf talk to

    int SendTo(const QString& address, uint16_t port, const void* buffer, int count);
    int RecvFrom(void* buffer, int count, QString& address, uint16_t& port);

private:
    TReadProbe ProbeRead(int& error) override;
};

// The accepted connections of a server, owned by it.
class TSocketList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TSocketBase* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TSocketBase* operator[](int index) const { return Items(index); }
    int IndexOf(const TSocketBase* socket) const;

private:
    friend class TCustomServerSocket;
    void Add(std::unique_ptr<TSocketBase> socket);
    void Remove(int index);
    void Clear();

    std::vector<std::unique_ptr<TSocketBase>> FItems;
};

// The class of socket a component creates.
using TSocketClass = std::function<std::unique_ptr<TSocketBase>(TSockCtrl* owner)>;

template <class T>
TSocketClass SocketClassOf() {
    return [](TSockCtrl* owner) { return std::make_unique<T>(owner); };
}
