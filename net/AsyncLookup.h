// Host and service lookups run on a worker thread; the result is posted back, as a
// TLookupDoneEvent, to the object that asked, in that object's own thread.
#pragma once

#include <QEvent>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

enum TLookupKind { lkHostByName, lkServByName, lkServByPort };

struct TLookupResult {
    int Error = 0;          // a Windows Sockets number; 0 on success
    QString Name;           // the host's canonical name, or the service's name
    QStringList Addresses;  // a host's addresses as text (IPv4 dotted, IPv6 as "::1"), each once,
                            // in the resolver's order: the system's preference
    uint16_t Port = 0;      // a service's port, host byte order
};

class TLookupDoneEvent : public QEvent {
public:
    TLookupDoneEvent(int handle, TLookupResult result)
        : QEvent(Kind()), Handle(handle), Result(std::move(result)) {}
    static QEvent::Type Kind();

    const int Handle;
    const TLookupResult Result;
};

// One lookup in flight. The worker holds a reference of its own, so a request that nobody waits
// for any more simply finishes unseen: the resolver call itself cannot be interrupted.
class TLookupRequest : public std::enable_shared_from_this<TLookupRequest> {
public:
    // Starts the worker. The name is a host or service name (a host may also be an IP address,
    // an IPv6 one with or without [ ]); port is used by lkServByPort;
    // protocol ("tcp", "udp") narrows service lookups. Raises std::system_error when no thread
    // can be started.
    static std::shared_ptr<TLookupRequest> Start(QObject* target, int handle, TLookupKind kind,
                                                 const QString& name, uint16_t port,
                                                 const QString& protocol);

    // After this returns no completion will be posted any more; call it before the target dies.
    void Detach();

    int Handle() const { return FHandle; }

    // Every lookup started afterwards first runs this on its worker thread; tests use it to hold
    // lookups back. An empty hook removes it.
    static void SetHook(std::function<void()> hook);
    // Host names that host lookups started afterwards answer with these addresses, in this
    // order, without asking the system (names compared ignoring case); tests use it for names
    // this machine's hosts file does not have. An empty table removes it.
    static void SetHostsForTesting(QMap<QString, QStringList> hosts);

private:
    TLookupRequest(QObject* target, int handle, TLookupKind kind, const QString& name,
                   uint16_t port, const QString& protocol, std::function<void()> hook,
                   QMap<QString, QStringList> hosts);
    void Run();
    TLookupResult Resolve() const;

    std::mutex FLock;
    QObject* FTarget;  // guarded by FLock; null once detached
    const int FHandle;
    const TLookupKind FKind;
    const QByteArray FName;
    const uint16_t FPort;
    const QByteArray FProtocol;
    const std::function<void()> FHook;
    const QMap<QString, QStringList> FHosts;  // keys in lower case
};
