#include "SockCtrl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <system_error>

#include "SockEvents.h"
#include "SockModule.h"

namespace {

std::atomic<int> NextLookupHandle{1};

// Marks a lookup wait of the calling thread for as long as it runs.
class TWaitScope {
public:
    explicit TWaitScope(TSockCtrl* waiter) : FWaiter(waiter) {
        TSockModule::Instance().BeginWait();
    }
    ~TWaitScope() { TSockModule::Instance().EndWait(FWaiter); }
    TWaitScope(const TWaitScope&) = delete;
    TWaitScope& operator=(const TWaitScope&) = delete;

private:
    TSockCtrl* FWaiter;
};

}  // namespace

// Counts how deeply the component is inside its own event handling; sockets closed meanwhile
// are freed only when the outermost handling is over, so no handler up the stack is left holding
// a freed socket, even when one of them lets the event loop run.
struct TSockCtrl::TDispatchScope {
    explicit TDispatchScope(TSockCtrl& component) : Component(component) {
        ++Component.FDispatchDepth;
    }
    ~TDispatchScope() {
        if (--Component.FDispatchDepth == 0) {
            Component.FlushReleases();
        }
    }
    TDispatchScope(const TDispatchScope&) = delete;
    TDispatchScope& operator=(const TDispatchScope&) = delete;
    TSockCtrl& Component;
};

// ---- TAsyncDataList -------------------------------------------------------------------------

TAsyncDataList::TEntry* TAsyncDataList::Find(int handle) {
    for (TEntry& entry : FItems) {
        if (entry.Request->Handle() == handle) {
            return &entry;
        }
    }
    return nullptr;
}

void TAsyncDataList::Cancel(int handle) {
    if (TEntry* entry = Find(handle)) {
        entry->Request->Detach();
    }
    Remove(handle);
}

void TAsyncDataList::CancelAll() {
    for (TEntry& entry : FItems) {
        entry.Request->Detach();
    }
    FItems.clear();
}

void TAsyncDataList::Remove(int handle) {
    std::erase_if(FItems, [handle](const TEntry& e) { return e.Request->Handle() == handle; });
}

// ---- TSockCtrl ------------------------------------------------------------------------------

TSockCtrl::TSockCtrl(QObject* owner) : QObject(owner) {
    TSockModule::Instance().ComponentCreated(this);
}

TSockCtrl::~TSockCtrl() {
    FDestroying = true;
    FAsyncList.CancelAll();
    TSockModule::Instance().ComponentDestroyed(this);
}

void TSockCtrl::SetAddress(const QString& address) {
    FAddressText = address;
    const QString text = address.trimmed();
    TSockAddress parsed;
    if (text.isEmpty()) {
        FHostName.clear();
        FIPAddress.clear();
    } else if (ParseSockAddress(text, parsed)) {
        FHostName.clear();
        FIPAddress = SockAddressText(parsed);
    } else {
        FHostName = text;  // resolved when the socket is opened
    }
}

void TSockCtrl::SetPort(const QString& port) {
    const QString text = port.trimmed();
    bool numeric = false;
    const uint value = text.toUInt(&numeric);
    if (numeric && value > 0xFFFF) {
        RaiseSockError(WSAEINVAL, WSAEINVAL);  // not a port; never cut it down to one
    }
    FPortText = port;
    FService.clear();
    FPortIsService = false;
    if (text.isEmpty()) {
        FPort = 0;
        return;
    }
    if (!numeric) {
        FService = text;
        FPortIsService = true;
        return;
    }
    FPort = static_cast<uint16_t>(value);
    if (FPort != 0) {
        const TLookupResult found = WaitForLookup(lkServByPort, QString(), FPort, nullptr);
        if (found.Error == 0) {
            FService = found.Name;
        }
    }
}

int TSockCtrl::AsyncGetHostByName(const QString& host) {
    try {
        return StartLookup(lkHostByName, host, 0, false);
    } catch (const std::system_error&) {
        RaiseSockError(WSAENOBUFS, smAsyncGetHostByName);
    }
}

void TSockCtrl::CancelAsyncRequest(int handle) {
    FAsyncList.Cancel(handle);
}

void TSockCtrl::SetLookupHookForTesting(std::function<void()> hook) {
    TLookupRequest::SetHook(std::move(hook));
}

void TSockCtrl::SetHostsForTesting(QMap<QString, QStringList> hosts) {
    TLookupRequest::SetHostsForTesting(std::move(hosts));
}

void TSockCtrl::ReleaseSocket(TSocketBase*) {}

const TSocketEvent* TSockCtrl::EventHandler(int kind) const {
    switch (kind) {
        case sekRead:
            return &OnRead;
        case sekWrite:
            return &OnWrite;
        case sekDisconnect:
            return &OnDisconnect;
        case sekTimeOut:
            return &OnTimeOut;
        default:
            return nullptr;
    }
}

bool TSockCtrl::event(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != TNotifyEvent::Kind() && type != TReleaseEvent::Kind() &&
        type != TContinueEvent::Kind() && type != TTimeOutEvent::Kind() &&
        type != TLookupDoneEvent::Kind()) {
        return QObject::event(event);
    }
    const TDispatchScope scope(*this);
    try {
        if (type == TNotifyEvent::Kind()) {
            const auto* notice = static_cast<TNotifyEvent*>(event);
            if (!TSockModule::Instance().DeferIfBusy(this, notice->Generation,
                                                     notice->NotifyKind)) {
                Dispatch(notice->Generation, notice->NotifyKind);
            }
        } else if (type == TReleaseEvent::Kind()) {
            const auto* release = static_cast<TReleaseEvent*>(event);
            TSockModule::Instance().DropDeferred(this, release->Generation);
            FPendingReleases.push_back(release->Socket);  // freed when this handling is over
        } else if (type == TLookupDoneEvent::Kind()) {
            const auto* done = static_cast<TLookupDoneEvent*>(event);
            CompleteLookup(done->Handle, done->Result);
        } else if (type == TTimeOutEvent::Kind()) {
            TimedOut(static_cast<TTimeOutEvent*>(event)->Serial);
        }
        ResumeDeferred();
    } catch (const std::exception& e) {
        // Nothing may unwind through the event loop; the handler's owner had its chance.
        qWarning("Socket event handler failed: %s", e.what());
    } catch (...) {
        qWarning("Socket event handler failed");
    }
    return true;
}

void TSockCtrl::Dispatch(uint64_t generation, TNotifyKind kind) {
    const TDispatchScope scope(*this);
    HandleNotification(FindSocket(generation), kind);
}

void TSockCtrl::ResumeDeferred() {
    TSockModule::TDeferred deferred;
    bool more = false;
    if (!TSockModule::Instance().TakeDeferred(deferred, more)) {
        return;
    }
    if (more) {
        QCoreApplication::postEvent(this, new TContinueEvent);
    }
    deferred.Component->Dispatch(deferred.Generation, deferred.Kind);
}

void TSockCtrl::FlushReleases() {
    while (!FPendingReleases.empty()) {
        TSocketBase* const socket = FPendingReleases.back();
        FPendingReleases.pop_back();
        ReleaseSocket(socket);
    }
}

void TSockCtrl::PostNotification(TSocketBase* socket, TNotifyKind kind) {
    QCoreApplication::postEvent(this, new TNotifyEvent(socket->FGeneration, kind));
}

void TSockCtrl::PostRelease(TSocketBase* socket) {
    if (!FDestroying) {
        QCoreApplication::postEvent(this, new TReleaseEvent(socket, socket->FGeneration));
    }
}

void TSockCtrl::RaiseEvent(int kind, TSocketBase* socket) {
    if (FDestroying) {
        return;
    }
    const TSocketEvent* handler = EventHandler(kind);
    if (handler != nullptr && *handler) {
        const TSocketEvent call = *handler;  // the handler may reassign the event
        const TDispatchScope scope(*this);
        call(this, socket);
    }
}

void TSockCtrl::RaiseInfo(int code, TSocketBase* socket) {
    if (FDestroying || !OnInfo) {
        return;
    }
    const TSockInfoEvent call = OnInfo;
    const TDispatchScope scope(*this);
    call(this, code, socket);
}

int TSockCtrl::SocketTypeForProtocol() const {
    const QString protocol = FProtocol.trimmed().toLower();
    if (protocol == QLatin1String("tcp")) {
        return styStream;
    }
    if (protocol == QLatin1String("udp")) {
        return styDatagram;
    }
    if (protocol == QLatin1String("raw") || protocol == QLatin1String("icmp")) {
        return styRaw;
    }
    return 0;
}

int TSockCtrl::StartLookup(TLookupKind kind, const QString& name, uint16_t port, bool forWait) {
    const int handle = NextLookupHandle++;
    TAsyncDataList::TEntry entry;
    entry.Request = TLookupRequest::Start(this, handle, kind, name, port, FProtocol);
    entry.ForWait = forWait;
    FAsyncList.Add(std::move(entry));
    return handle;
}

TLookupResult TSockCtrl::WaitForLookup(TLookupKind kind, const QString& name, uint16_t port,
                                       TSocketBase* socket) {
    TLookupResult result;
    int handle = 0;
    try {
        handle = StartLookup(kind, name, port, true);
    } catch (const std::system_error&) {
        result.Error = WSAENOBUFS;
        return result;
    }
    StartTimeOut(socket);
    {
        const TWaitScope wait(this);
        for (;;) {
            const TAsyncDataList::TEntry* entry = FAsyncList.Find(handle);
            if (entry == nullptr || entry->Done || FCancel) {
                break;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    StopTimeOut(socket);
    const TAsyncDataList::TEntry* entry = FAsyncList.Find(handle);
    if (entry != nullptr && entry->Done) {
        result = entry->Result;
    } else {
        result.Error = WSAETIMEDOUT;
        if (socket != nullptr) {
            socket->FLastError = WSAETIMEDOUT;
        }
    }
    FAsyncList.Cancel(handle);
    return result;
}

void TSockCtrl::CompleteLookup(int handle, const TLookupResult& result) {
    TAsyncDataList::TEntry* entry = FAsyncList.Find(handle);
    if (entry == nullptr) {
        return;  // cancelled
    }
    if (entry->ForWait) {
        entry->Done = true;
        entry->Result = result;
        return;
    }
    FAsyncList.Remove(handle);
    tAsyncInfo info;
    info.Handle = handle;
    info.Error = result.Error;
    info.HostEntry.Name = result.Name;
    info.HostEntry.Addresses = result.Addresses;
    if (!FDestroying && OnAsyncComplete) {
        const TSocketAsyncEvent call = OnAsyncComplete;
        call(this, info);
    }
}

void TSockCtrl::StartTimeOut(TSocketBase* socket) {
    FCancel = false;
    if (FOperationTimeOut <= 0 || !OnTimeOut) {
        return;
    }
    FTimedSocket = socket;
    TSockModule::Instance().JoinTimeOut(this, FOperationTimeOut, ++FTimeOutSerial);
}

void TSockCtrl::StopTimeOut(TSocketBase* socket) {
    if (socket != nullptr && socket != FTimedSocket) {
        return;
    }
    ++FTimeOutSerial;  // a time-out already on its way is stale now
    FTimedSocket = nullptr;
    TSockModule::Instance().LeaveTimeOut(this);
}

void TSockCtrl::TimedOut(uint64_t serial) {
    if (serial != FTimeOutSerial) {
        return;  // the operation finished meanwhile
    }
    ++FTimeOutSerial;
    FTimedSocket = nullptr;
    TSocketBase* const socket = OwnSocket();
    socket->DoInfo(siTimeOut);
    FCancel = true;
    socket->DoTimeOut();
}

// ---- TCustomClientSocket --------------------------------------------------------------------

TCustomClientSocket::TCustomClientSocket(QObject* owner) : TSockCtrl(owner) {}

TCustomClientSocket::~TCustomClientSocket() {
    BeginDestroy();
    FSocket.reset();
}

TSocketBase* TCustomClientSocket::Socket() {
    if (!FSocket) {
        FSocket = FSocketClass(this);
    }
    return FSocket.get();
}

void TCustomClientSocket::Open() {
    TSocketBase* const socket = Socket();
    if (socket->Handle() != -1) {
        RaiseSockError(0, smAlreadyOpened);
    }
    socket->Connect();
}

void TCustomClientSocket::Close() {
    if (FSocket) {
        FSocket->Close();
    }
}

TSocketBase* TCustomClientSocket::FindSocket(uint64_t generation) {
    return FSocket && FSocket->FGeneration == generation ? FSocket.get() : nullptr;
}

const TSocketEvent* TCustomClientSocket::EventHandler(int kind) const {
    return kind == sekConnect ? &OnConnect : TSockCtrl::EventHandler(kind);
}

bool TSockCtrl::ReadNotice(TSocketBase* socket) {
    int error = 0;
    switch (socket->ProbeRead(error)) {
        case TSocketBase::rpData:
            if (socket->FWantRead) {
                socket->FLastError = 0;
                socket->DoRead();
            }
            return false;
        case TSocketBase::rpClosed:
            socket->FCloseNoticed = true;
            socket->FLastError = error;
            return true;
        case TSocketBase::rpNothing:
            return false;
    }
    return false;
}

void TCustomClientSocket::HandleNotification(TSocketBase* socket, TNotifyKind kind) {
    if (socket == nullptr || socket->FSocket == -1) {
        return;  // closed since the notice was posted
    }
    switch (kind) {
        case nkConnect: {
            const int error = socket->ConnectResult();
            socket->FConnecting = false;
            StopTimeOut(socket);
            socket->FLastError = error;
            if (error == 0) {
                socket->FState = stConnected;
                socket->ArmRead();
                socket->ArmWrite();  // the first write notice tells the connection can take data
                socket->DoInfo(siConnected);
                socket->DoConnect();
                return;
            }
            // A failed attempt leaves nothing open, so the next Open starts afresh.
            socket->ReleaseHandle();
            socket->FLastError = error;
            socket->DoConnect();
            return;
        }
        case nkRead:
            if (socket->TlsHandshaking()) {
                socket->ContinueTls();
                return;
            }
            if (ReadNotice(socket)) {
                if (socket->Connected()) {
                    StopTimeOut(socket);
                }
                socket->DoDisconnect();
            }
            return;
        case nkWrite:
            if (socket->TlsHandshaking()) {
                socket->ContinueTls();
                return;
            }
            socket->FLastError = 0;
            socket->DoWrite();
            return;
        case nkAccept:
        case nkOOB:
            return;
    }
}

// ---- TCustomServerSocket --------------------------------------------------------------------

TCustomServerSocket::TCustomServerSocket(QObject* owner) : TSockCtrl(owner) {}

TCustomServerSocket::~TCustomServerSocket() {
    BeginDestroy();
    FConnections.Clear();
    FListenSocket.reset();
}

TSocketBase* TCustomServerSocket::OwnSocket() {
    if (!FListenSocket) {
        FListenSocket = FSocketClass(this);
    }
    return FListenSocket.get();
}

void TCustomServerSocket::Listen(TSocketClass connectionClass) {
    if (!TSockModule::Instance().Started()) {
        RaiseSockError(WSANOTINITIALISED, WSANOTINITIALISED);
    }
    if (FListenSocket && FListenSocket->Handle() != -1) {
        RaiseSockError(0, smAlreadyOpened);
    }
    FSocketClass = std::move(connectionClass);
    FListenSocket = FSocketClass(this);
    FListenSocket->Listen();
}

TSocketBase* TCustomServerSocket::FindSocket(uint64_t generation) {
    if (FListenSocket && FListenSocket->FGeneration == generation) {
        return FListenSocket.get();
    }
    for (int i = 0; i < FConnections.Count(); ++i) {
        if (FConnections[i]->FGeneration == generation) {
            return FConnections[i];
        }
    }
    return nullptr;
}

void TCustomServerSocket::ReleaseSocket(TSocketBase* socket) {
    const int index = FConnections.IndexOf(socket);
    if (index >= 0 && FConnections[index]->Handle() == -1) {
        FConnections.Remove(index);
    }
}

const TSocketEvent* TCustomServerSocket::EventHandler(int kind) const {
    switch (kind) {
        case sekAccept:
            return &OnAccept;
        case sekReject:
            return &OnReject;
        default:
            return TSockCtrl::EventHandler(kind);
    }
}

void TCustomServerSocket::HandleNotification(TSocketBase* socket, TNotifyKind kind) {
    if (socket == nullptr) {
        if (FListenSocket) {
            FListenSocket->DoInfo(siUnknownSocket);
        }
        return;
    }
    if (socket->FSocket == -1) {
        return;  // closed since the notice was posted
    }
    switch (kind) {
        case nkAccept:
            Accept();
            return;
        case nkRead:
            // A server reports the peer's close only for a connection it still holds open.
            if (ReadNotice(socket) && socket->Connected()) {
                socket->DoDisconnect();
            }
            return;
        case nkWrite:
            socket->FLastError = 0;
            socket->DoWrite();
            return;
        case nkConnect:
        case nkOOB:
            return;
    }
}

void TCustomServerSocket::Accept() {
    std::unique_ptr<TSocketBase> connection = FSocketClass(this);
    const bool accepted = connection->AcceptFrom(*FListenSocket);
    FListenSocket->ArmRead();  // hear the next arrival whatever became of this one
    if (!accepted) {
        return;
    }
    TSocketBase* const socket = connection.get();
    FConnections.Add(std::move(connection));
    socket->Register(FClientOptions, false, false);
    socket->FState = stConnected;
    if (FConnections.Count() <= FMaxConnections) {
        socket->DoInfo(siAccepted);
        socket->DoAccept();
        return;
    }
    // Closed even when a handler fails, so a refused connection never keeps its place.
    try {
        socket->DoInfo(siRejected);
        socket->DoReject();
    } catch (...) {
        socket->Close();
        throw;
    }
    socket->Close();
}
