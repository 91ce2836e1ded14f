#include "AsyncLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <thread>

#include "SockErrors.h"
#include "Sockets.h"

namespace {

std::mutex HookLock;
std::function<void()> LookupHook;      // guarded by HookLock
QMap<QString, QStringList> TestHosts;  // guarded by HookLock; keys in lower case

std::function<void()> CurrentHook() {
    const std::lock_guard<std::mutex> lock(HookLock);
    return LookupHook;
}

QMap<QString, QStringList> CurrentHosts() {
    const std::lock_guard<std::mutex> lock(HookLock);
    return TestHosts;
}

// An IPv6 address may come in brackets, as in a URL; the resolver takes it without them.
QByteArray Unbracketed(const QByteArray& name) {
    const QByteArray trimmed = name.trimmed();
    if (trimmed.size() > 2 && trimmed.startsWith('[') && trimmed.endsWith(']') &&
        trimmed.contains(':')) {
        return trimmed.mid(1, trimmed.size() - 2);
    }
    return name;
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
                               uint16_t port, const QString& protocol, std::function<void()> hook,
                               QMap<QString, QStringList> hosts)
    : FTarget(target),
      FHandle(handle),
      FKind(kind),
      FName(name.toUtf8()),
      FPort(port),
      FProtocol(protocol.toLower().toLatin1()),
      FHook(std::move(hook)),
      FHosts(std::move(hosts)) {}

std::shared_ptr<TLookupRequest> TLookupRequest::Start(QObject* target, int handle, TLookupKind kind,
                                                      const QString& name, uint16_t port,
                                                      const QString& protocol) {
    std::shared_ptr<TLookupRequest> request(
        new TLookupRequest(target, handle, kind, name, port, protocol, CurrentHook(),
                           kind == lkHostByName ? CurrentHosts() : QMap<QString, QStringList>()));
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

void TLookupRequest::SetHostsForTesting(QMap<QString, QStringList> hosts) {
    QMap<QString, QStringList> lower;
    for (auto it = hosts.cbegin(); it != hosts.cend(); ++it) {
        lower.insert(it.key().toLower(), it.value());
    }
    const std::lock_guard<std::mutex> lock(HookLock);
    TestHosts = std::move(lower);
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
            const auto listed = FHosts.constFind(QString::fromUtf8(FName).trimmed().toLower());
            if (listed != FHosts.constEnd()) {
                result.Name = QString::fromUtf8(FName).trimmed();
                result.Addresses = listed.value();
                result.Error = result.Addresses.isEmpty() ? WSAHOST_NOT_FOUND : 0;
                break;
            }
            const QByteArray name = Unbracketed(FName);
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;  // both families, in the order the system prefers
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_CANONNAME;
            addrinfo* found = nullptr;
            const int rc = getaddrinfo(name.constData(), nullptr, &hints, &found);
            const int systemError = errno;
            const std::unique_ptr<addrinfo, TAddrInfoDeleter> owned(found);
            if (rc != 0) {
                result.Error = WinsockErrorFromAddrInfo(rc, systemError);
                break;
            }
            for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
                TSockAddress address;
                if (a->ai_family == AF_INET) {
                    address.Family = AF_INET;
                    address.Addr =
                        reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
                } else if (a->ai_family == AF_INET6) {
                    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
                    address.Family = AF_INET6;
                    std::memcpy(address.Addr6.data(), &in6->sin6_addr, address.Addr6.size());
                    address.ScopeId = in6->sin6_scope_id;
                } else {
                    continue;
                }
                const QString text = SockAddressText(address);
                if (!result.Addresses.contains(text)) {
                    result.Addresses.append(text);
                }
            }
            result.Name = found->ai_canonname != nullptr ? QString::fromUtf8(found->ai_canonname)
                                                         : QString::fromUtf8(name);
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
