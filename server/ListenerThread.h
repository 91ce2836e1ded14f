// The thread the local server lives in, with an event loop of its own, so newsreaders are
// served while the main thread runs dialogs and downloads.
#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <memory>

#include "SessionLimits.h"

class TLocalServer;

class TListenerThread : public QThread {
public:
    explicit TListenerThread(const TSessionLimits& limits = {}) : FLimits(limits) {}
    ~TListenerThread() override;

    // Waits until the server listens or has failed to start; true when it listens.
    bool WaitUntilStarted(unsigned long milliseconds = 30000);
    // Why the server could not start (empty while it runs).
    QString StartError() const;
    uint16_t ListeningPort() const;

    // Asks the thread to end and waits for it: the server is destroyed, its connections closed
    // and the auto-dial switch restored.
    void Stop();

protected:
    void run() override;

private:
    void Started(const QString& error, uint16_t port);

    const TSessionLimits FLimits;
    mutable QMutex FLock;
    QWaitCondition FStartedCondition;
    bool FStarted = false;
    QString FStartError;
    uint16_t FPort = 0;
};
