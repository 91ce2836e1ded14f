// The socket components: TSockCtrl, the base that owns an event queue for its sockets, and its
// client (TCustomClientSocket) and server (TCustomServerSocket, TServerSocket) forms. A component
// and its sockets belong to the thread that created the component: every readiness notice, lookup
// completion and time-out arrives in that thread's event loop, so handlers run there, one at a
// time.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "AsyncLookup.h"
#include "SockErrors.h"
#include "Sockets.h"

// The completion of an asynchronous host lookup.
struct THostEntry {
    QString Name;
    QStringList Addresses;  // IPv4 dotted or IPv6 ("::1"), in the system's order of preference
};

struct tAsyncInfo {
    int Handle = 0;
    int Error = 0;  // 0 on success
    THostEntry HostEntry;
};

using TSocketEvent = std::function<void(TSockCtrl* Sender, TSocketBase* Socket)>;
using TSockInfoEvent = std::function<void(TSockCtrl* Sender, int icode, TSocketBase* Socket)>;
using TSocketAsyncEvent = std::function<void(TSockCtrl* Sender, const tAsyncInfo& AsyncInfo)>;

// The lookups a component has in flight.
class TAsyncDataList {
public:
    struct TEntry {
        std::shared_ptr<TLookupRequest> Request;
        bool ForWait = false;  // a lookup the component waits for itself
        bool Done = false;
        TLookupResult Result;
    };

    TAsyncDataList() = default;
    ~TAsyncDataList() { CancelAll(); }
    TAsyncDataList(const TAsyncDataList&) = delete;
    TAsyncDataList& operator=(const TAsyncDataList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    void Add(TEntry entry) { FItems.push_back(std::move(entry)); }
    TEntry* Find(int handle);
    // Forgets the lookup; its completion, should it still come, is dropped.
    void Cancel(int handle);
    void CancelAll();
    void Remove(int handle);

private:
    std::vector<TEntry> FItems;
};

// The events a socket raises through its owner.
enum TSockEventKind : int {
    sekRead,
    sekWrite,
    sekDisconnect,
    sekTimeOut,
    sekAccept,
    sekReject,
    sekConnect,
};

class TSockCtrl : public QObject {
public:
    explicit TSockCtrl(QObject* owner = nullptr);
    ~TSockCtrl() override;

    // Seconds allowed for a lookup or a connection attempt; 0 means no limit. A negative value
    // is taken as 0. Only counted while OnTimeOut is assigned.
    int OperationTimeOut() const { return FOperationTimeOut; }
    void SetOperationTimeOut(int seconds) { FOperationTimeOut = seconds < 0 ? 0 : seconds; }

    QString HostName() const { return FHostName; }    // empty when an IP address was set
    QString IPAddress() const { return FIPAddress; }  // as text; "0.0.0.0" until set
    QString Service() const { return FService; }
    uint16_t PortNumber() const { return FPort; }  // host byte order

    // Starts looking the host up and returns the request's handle; the result arrives as
    // OnAsyncComplete in this component's thread.
    int AsyncGetHostByName(const QString& host);
    // The lookup's completion will not be reported.
    void CancelAsyncRequest(int handle);

    // Tests hold lookups back with this: every lookup started afterwards runs the hook on its
    // worker thread first. An empty hook removes it.
    static void SetLookupHookForTesting(std::function<void()> hook);
    // Tests give host names addresses with this (see TLookupRequest::SetHostsForTesting).
    static void SetHostsForTesting(QMap<QString, QStringList> hosts);

protected:
    // The address: an IPv4 address ("0.0.0.0" is every local interface), an IPv6 address with or
    // without [ ] ("::" is every one), or a host name that is resolved when the socket is
    // opened. Kept exactly as set.
    QString Address() const { return FAddressText; }
    void SetAddress(const QString& address);
    // The port: a number (its service name is looked up) or a service name (looked up when the
    // socket is opened). Kept exactly as set; an empty port is port 0.
    QString Port() const { return FPortText; }
    void SetPort(const QString& port);
    // "tcp" (stream), "udp" (datagram), "raw" or "icmp" (raw).
    QString Protocol() const { return FProtocol; }
    void SetProtocol(const QString& protocol) { FProtocol = protocol; }

    TSockInfoEvent OnInfo;
    TSocketEvent OnDisconnect;
    TSocketEvent OnRead;
    TSocketEvent OnWrite;
    TSocketEvent OnTimeOut;
    TSocketAsyncEvent OnAsyncComplete;

    // The component's own socket (the listening socket, or the client's connection), created on
    // first use.
    virtual TSocketBase* OwnSocket() = 0;
    // A readiness notice of one of this component's sockets, in this component's thread.
    virtual void HandleNotification(TSocketBase* socket, TNotifyKind kind) = 0;
    // A read notice: arrived data goes to OnRead. Returns true when it was the peer's close,
    // which the caller reports in its own way.
    bool ReadNotice(TSocketBase* socket);
    // The socket with this platform generation, if this component still has it.
    virtual TSocketBase* FindSocket(uint64_t generation) = 0;
    // Frees a closed socket whose release message has come; the default keeps it.
    virtual void ReleaseSocket(TSocketBase* socket);
    virtual TAsyncOptions NotifyOptions() const { return csoRead | csoWrite; }
    virtual int ListenBacklog() const { return 5; }
    virtual const TSocketEvent* EventHandler(int kind) const;

    bool event(QEvent* event) override;
    // Derived destructors call this first: a component being destroyed raises no more events,
    // as the objects its handlers use may be gone.
    void BeginDestroy() { FDestroying = true; }
    // The time-out belongs to the socket whose operation started it; closing another socket of
    // the component leaves it running. A null socket stops it whatever started it.
    void StartTimeOut(TSocketBase* socket);
    void StopTimeOut(TSocketBase* socket);

    TSocketClass FSocketClass = SocketClassOf<TStreamSocket>();

private:
    friend class TSocketBase;
    friend class TStreamSocket;
    friend class TDatagramSocket;

    struct TDispatchScope;

    // Runs a lookup while handling this thread's other events, until it completes or the
    // time-out cancels it (then with error 10060).
    TLookupResult WaitForLookup(TLookupKind kind, const QString& name, uint16_t port,
                                TSocketBase* socket);
    int StartLookup(TLookupKind kind, const QString& name, uint16_t port, bool forWait);
    void CompleteLookup(int handle, const TLookupResult& result);

    void TimedOut(uint64_t serial);

    void PostNotification(TSocketBase* socket, TNotifyKind kind);
    void PostRelease(TSocketBase* socket);
    void Dispatch(uint64_t generation, TNotifyKind kind);
    void ResumeDeferred();
    void FlushReleases();

    void RaiseEvent(int kind, TSocketBase* socket);
    void RaiseInfo(int code, TSocketBase* socket);
    bool HasReadHandler() const { return !FDestroying && static_cast<bool>(OnRead); }
    int SocketTypeForProtocol() const;

    TAsyncDataList FAsyncList;
    bool FCancel = false;
    bool FDestroying = false;
    int FDispatchDepth = 0;
    std::vector<TSocketBase*> FPendingReleases;
    uint64_t FTimeOutSerial = 0;
    TSocketBase* FTimedSocket = nullptr;

    QString FHostName;
    QString FIPAddress = QStringLiteral("0.0.0.0");
    QString FService;
    uint16_t FPort = 0;
    bool FPortIsService = false;  // the port text names a service still to be looked up
    QString FAddressText;
    QString FPortText;
    QString FProtocol = QStringLiteral("tcp");
    int FOperationTimeOut = 0;
};

class TCustomClientSocket : public TSockCtrl {
public:
    explicit TCustomClientSocket(QObject* owner = nullptr);
    ~TCustomClientSocket() override;

    // The connection, created on first use.
    TSocketBase* Socket();
    // Connects to Address and Port; the outcome arrives as OnConnect.
    void Open();
    void Close();
    bool Connected() const { return FSocket != nullptr && FSocket->Connected(); }

    int SendBuf(const void* buffer, int count) { return Socket()->SendBuf(buffer, count); }
    int SendText(const QByteArray& text) { return Socket()->SendText(text); }
    int RecvBuf(void* buffer, int count) { return Socket()->RecvBuf(buffer, count); }
    QByteArray RecvText() { return Socket()->RecvText(); }
    int BytesAvailable() { return Socket()->BytesAvailable(); }

protected:
    TAsyncOptions ClientOptions() const { return FClientOptions; }
    void SetClientOptions(TAsyncOptions options) { FClientOptions = options; }

    TSocketEvent OnConnect;

    TSocketBase* OwnSocket() override { return Socket(); }
    void HandleNotification(TSocketBase* socket, TNotifyKind kind) override;
    TSocketBase* FindSocket(uint64_t generation) override;
    TAsyncOptions NotifyOptions() const override { return FClientOptions; }
    const TSocketEvent* EventHandler(int kind) const override;

private:
    std::unique_ptr<TSocketBase> FSocket;
    TAsyncOptions FClientOptions = csoRead | csoWrite;
};

class TCustomServerSocket : public TSockCtrl {
public:
    explicit TCustomServerSocket(QObject* owner = nullptr);
    ~TCustomServerSocket() override;

    // Listens on Address and Port; accepted connections are made of the given class.
    void Listen(TSocketClass connectionClass = SocketClassOf<TStreamSocket>());
    TSocketBase* ListenSocket() const { return FListenSocket.get(); }
    const TSocketList& Connections() const { return FConnections; }

protected:
    int MaxConnections() const { return FMaxConnections; }
    void SetMaxConnections(int count) { FMaxConnections = count; }
    TAsyncOptions ClientOptions() const { return FClientOptions; }
    void SetClientOptions(TAsyncOptions options) { FClientOptions = options; }
    int QueueLength() const { return FQueueLength; }
    void SetQueueLength(int length) { FQueueLength = length; }

    TSocketEvent OnAccept;
    TSocketEvent OnReject;

    TSocketBase* OwnSocket() override;
    void HandleNotification(TSocketBase* socket, TNotifyKind kind) override;
    TSocketBase* FindSocket(uint64_t generation) override;
    void ReleaseSocket(TSocketBase* socket) override;
    TAsyncOptions NotifyOptions() const override { return FClientOptions; }
    int ListenBacklog() const override { return FQueueLength; }
    const TSocketEvent* EventHandler(int kind) const override;

private:
    void Accept();

    std::unique_ptr<TSocketBase> FListenSocket;
    TSocketList FConnections;
    int FMaxConnections = 16;
    TAsyncOptions FClientOptions = csoRead | csoWrite;
    int FQueueLength = 5;
};

class TServerSocket : public TCustomServerSocket {
public:
    using TCustomServerSocket::TCustomServerSocket;

    using TCustomServerSocket::ClientOptions;
    using TCustomServerSocket::MaxConnections;
    using TCustomServerSocket::QueueLength;
    using TCustomServerSocket::SetClientOptions;
    using TCustomServerSocket::SetMaxConnections;
    using TCustomServerSocket::SetQueueLength;
    using TSockCtrl::Address;
    using TSockCtrl::Port;
    using TSockCtrl::Protocol;
    using TSockCtrl::SetAddress;
    using TSockCtrl::SetPort;
    using TSockCtrl::SetProtocol;

    using TCustomServerSocket::OnAccept;
    using TCustomServerSocket::OnReject;
    using TSockCtrl::OnAsyncComplete;
    using TSockCtrl::OnDisconnect;
    using TSockCtrl::OnInfo;
    using TSockCtrl::OnRead;
    using TSockCtrl::OnWrite;
};
