#include "AsyncLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <cerrno>
#include <thread>

#include "SockErrors.h"

namespace {

std::mutex HookLock;
std::function<void()> LookupHook;  // guarded by HookLock

std::function<void()> CurrentHook() {
    const std::lock_guard<std::mutex> lock(HookLock);
    return LookupHook;
}

// The result buffer the resolver fills for one service entry.
constexpr size_t ServiceBufferSize = 1024;

struct TAddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

}  // namespace

QEvent::Type TLookupDoneEvent::Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
}

TLookupRequest::TLookupRequest(QObject* target, int handle, TLookupKind kind, const QString& name,
                               uint16_t port, const QString& protocol, std::function<void()> hook)
    : FTarget(target),
      FHandle(handle),
      FKind(kind),
      FName(name.toUtf8()),
      FPort(port),
      FProtocol(protocol.toLower().toLatin1()),
      FHook(std::move(hook)) {}

std::shared_ptr<TLookupRequest> TLookupRequest::Start(QObject* target, int handle, TLookupKind kind,
                                                      const QString& name, uint16_t port,
                                                      const QString& protocol) {
    std::shared_ptr<TLookupRequest> request(
        new TLookupRequest(target, handle, kind, name, port, protocol, CurrentHook()));
    // Detached on purpose: a resolver call cannot be cancelled, and the thread touches nothing
    // but its own request, so nobody has to wait for a slow name server.
    std::thread([request] { request->Run(); }).detach();
    return request;
}

void TLookupRequest::Detach() {
    const std::lock_guard<std::mutex> lock(FLock);
    FTarget = nullptr;
}

void TLookupRequest::SetHook(std::function<void()> hook) {
    const std::lock_guard<std::mutex> lock(HookLock);
    LookupHook = std::move(hook);
}

void TLookupRequest::Run() {
    if (FHook) {
        FHook();
    }
    TLookupResult result = Resolve();
    const std::lock_guard<std::mutex> lock(FLock);
    if (FTarget != nullptr) {
        QCoreApplication::postEvent(FTarget, new TLookupDoneEvent(FHandle, std::move(result)));
    }
}

TLookupResult TLookupRequest::Resolve() const {
    TLookupResult result;
    const char* protocol = FProtocol.isEmpty() ? nullptr : FProtocol.constData();
    switch (FKind) {
        case lkHostByName: {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_CANONNAME;
            addrinfo* found = nullptr;
            const int rc = getaddrinfo(FName.constData(), nullptr, &hints, &found);
            const int systemError = errno;
            const std::unique_ptr<addrinfo, TAddrInfoDeleter> owned(found);
            if (rc != 0) {
                result.Error = WinsockErrorFromAddrInfo(rc, systemError);
                break;
            }
            for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
                if (a->ai_family != AF_INET) {
                    continue;
                }
                const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
                const QString dotted = QString::fromLatin1(text);
                if (!result.Addresses.contains(dotted)) {
                    result.Addresses.append(dotted);
                }
            }
            result.Name = found->ai_canonname != nullptr ? QString::fromUtf8(found->ai_canonname)
                                                         : QString::fromUtf8(FName);
            if (result.Addresses.isEmpty()) {
                result.Error = WSANO_DATA;
            }
            break;
        }
        case lkServByName:
        case lkServByPort: {
            servent entry{};
            servent* found = nullptr;
            char buffer[ServiceBufferSize];
            if (FKind == lkServByName) {
                getservbyname_r(FName.constData(), protocol, &entry, buffer, sizeof buffer, &found);
            } else {
                getservbyport_r(htons(FPort), protocol, &entry, buffer, sizeof buffer, &found);
            }
            if (found == nullptr) {
                result.Error = WSANO_DATA;
                break;
            }
            result.Name = QString::fromLatin1(found->s_name);
            result.Port = ntohs(static_cast<uint16_t>(found->s_port));
            break;
        }
    }
    return result;
}
