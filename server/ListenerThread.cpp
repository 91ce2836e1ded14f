#include "ListenerThread.h"

#include <QMutexLocker>
#include <exception>

#include "LocalServer.h"

TListenerThread::~TListenerThread() {
    Stop();
}

void TListenerThread::run() {
    std::unique_ptr<TLocalServer> server;
    try {
        server = std::make_unique<TLocalServer>(FLimits);
        server->Start();
    } catch (const std::exception& e) {
        server.reset();
        Started(QString::fromUtf8(e.what()), 0);
        return;
    }
    Started(QString(), server->ListeningPort());
    if (!isInterruptionRequested()) {
        exec();
    }
    server.reset();
}

void TListenerThread::Started(const QString& error, uint16_t port) {
    QMutexLocker locker(&FLock);
    FStarted = true;
    FStartError = error;
    FPort = port;
    FStartedCondition.wakeAll();
}

bool TListenerThread::WaitUntilStarted(unsigned long milliseconds) {
    QMutexLocker locker(&FLock);
    if (!FStarted) {
        FStartedCondition.wait(&FLock, milliseconds);
    }
    return FStarted && FStartError.isEmpty();
}

QString TListenerThread::StartError() const {
    QMutexLocker locker(&FLock);
    return FStartError;
}

uint16_t TListenerThread::ListeningPort() const {
    QMutexLocker locker(&FLock);
    return FPort;
}

void TListenerThread::Stop() {
    // quit() is lost on a loop that has not started yet, so it is repeated until the thread ends.
    requestInterruption();
    while (!wait(50)) {
        quit();
    }
}
