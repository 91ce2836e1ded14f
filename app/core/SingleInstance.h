// One running Parlowen per user and program home. The first start holds a lock file and listens
// on a local socket beside it; a later start finds the lock taken, connects, and the running one
// comes to the front while the later one ends. Both files live in a directory only the user can
// enter, and the lock goes with the process that holds it, so a crash leaves nothing that stops
// the next start.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "UniqueFd.h"

class QSocketNotifier;

class TSingleInstance {
public:
    enum class TClaim {
        icFirst,        // no other start runs; this one answers later starts
        icHandedOver,   // another start runs and has answered
        icNoAnswer,     // another start holds the lock but did not answer in time
        icUnavailable,  // the rule cannot be kept here; Error() says why
    };

    // The lock is directory/name.lock, the socket directory/name.sock.
    TSingleInstance(QString directory, QString name);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // For the program home in force.
    static std::unique_ptr<TSingleInstance> ForProgramHome();

    // Waits at most answerTimeoutMs for a running start to answer.
    TClaim Claim(int answerTimeoutMs = 5000);
    QString Error() const { return FError; }

    // Runs onActivate, on the calling thread's event loop, for each later start that hands over.
    // Only after Claim() gave icFirst.
    void Listen(std::function<void()> onActivate);
    // Stops running onActivate; the lock stays held, and waiting starts are let go when this
    // object goes.
    void StopAnswering();

private:
    TClaim BecomeFirst();
    bool HandOver(int remainingMs);
    void AnswerWaitingStarts();
    QByteArray LockPath() const;
    QByteArray SocketPath() const;

    QString FDirectory;
    QString FName;
    QString FError;
    TUniqueFd FLock;
    TUniqueFd FListener;
    bool FOwnsSocket = false;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::function<void()> FOnActivate;
};

// $XDG_RUNTIME_DIR when it names a directory, else "parlowen-<uid>" in the temporary directory,
// created for the user alone. Raises std::runtime_error when that directory exists but is not
// the user's own and private.
QString InstanceDirectory();

// "parlowen-" and a digest of the home's path, so that every program home has an instance.
QString InstanceName(const QString& programHome);
