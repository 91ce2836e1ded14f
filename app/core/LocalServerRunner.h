// Starts the local news server's thread and tells, once, where it serves or why it could not
// start. The windowed and the headless program both start their server through it.
#pragma once

#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

class TListenerThread;

class TLocalServerRunner {
public:
    // Watches the listener, which its owner keeps and stops.
    explicit TLocalServerRunner(TListenerThread& listener);
    TLocalServerRunner(const TLocalServerRunner&) = delete;
    TLocalServerRunner& operator=(const TLocalServerRunner&) = delete;

    // Reads where the server is to listen, starts the thread and watches its start from the
    // event loop. Raises what reading the settings raises, with the thread not started.
    void Start();

    // Both are called from the event loop and must not throw.
    // The server listens; line is "Parlowen serves news at ...; store in ...".
    std::function<void(const QString& address, uint16_t port, const QString& line)> OnServing;
    // It could not start; the message names the address and port and where to change them.
    std::function<void(const QString& message)> OnFailed;

private:
    void Watch();

    TListenerThread& FListener;
    QTimer FTimer;
    QString FAddress;
    QString FPort;
    QString FStoreDirectory;
};
